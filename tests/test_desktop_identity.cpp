// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/ui/UiTestSupport.h"

#include "ui/DesktopIdentity.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

namespace
{
QString PackagingFile(const QString &name)
{
    return QStringLiteral(PENDREL_PACKAGING_DIR "/") + name;
}

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
} // namespace

// The window's icon, its desktop entry and its AppStream file must name one another: a
// desktop shows the launcher's icon for the window only when the names agree.
class TestDesktopIdentity : public QObject
{
    Q_OBJECT

private slots:
    void iconHasEveryInstalledSize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {48, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void iconHasEveryInstalledSize()
    {
        QFETCH(int, size);
        const QIcon icon = PendrelIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        // The picture itself is that size, not one scaled from another.
        const QImage image(QStringLiteral(":/pendrel/icons/pendrel-%1.png").arg(size));
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
        // The resource is the file installed to hicolor/<size>x<size>/apps/pendrel.png.
        QCOMPARE(image, QImage(PackagingFile(QStringLiteral("icons/pendrel-%1.png").arg(size))));
    }

    void applicationTakesIconAndDesktopName()
    {
        SetDesktopIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopId));
        const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
        for (int size : {48, 128, 256})
            QVERIFY(sizes.contains(QSize(size, size)));
    }

    void desktopEntryAndMetainfoNameTheProgram()
    {
        const QString id = QString::fromLatin1(kDesktopId);
        const QString entry = ReadText(PackagingFile(id + ".desktop"));
        QVERIFY2(!entry.isEmpty(), qPrintable(id + ".desktop"));
        QVERIFY(entry.contains(
            QRegularExpression("^Icon=pendrel$", QRegularExpression::MultilineOption)));
        QVERIFY(entry.contains(
            QRegularExpression("^Exec=pendrel( |$)", QRegularExpression::MultilineOption)));
        // On X11 the window's class is the program's name, which the entry must give, as
        // its own name is not that.
        QVERIFY(entry.contains(
            QRegularExpression("^StartupWMClass=pendrel$", QRegularExpression::MultilineOption)));

        const QString metainfo = ReadText(PackagingFile(id + ".metainfo.xml"));
        QVERIFY2(!metainfo.isEmpty(), qPrintable(id + ".metainfo.xml"));
        QVERIFY(metainfo.contains("<id>" + id + "</id>"));
        QVERIFY(
            metainfo.contains("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"));
    }
};

PENDREL_UI_TEST_MAIN(TestDesktopIdentity)
#include "test_desktop_identity.moc"
