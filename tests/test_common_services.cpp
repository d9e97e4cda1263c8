#include "support/TestSupport.h"

#include "app/CommonServices.h"

class TestCommonServices : public QObject
{
    Q_OBJECT
private slots:
    void versionText_data()
    {
        QTest::addColumn<int>("packed");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 0x00010203 << "1.2.3";
        QTest::newRow("high byte ignored") << int(0xFF010203u) << "1.2.3";
        QTest::newRow("decimal, no leading zeros") << 0x00010A03 << "1.10.3";
        QTest::newRow("unknown") << int(0xFFFFFFFFu) << "255.255.255";
    }
    void versionText()
    {
        QFETCH(int, packed);
        QFETCH(QString, text);
        QCOMPARE(VersionText(packed), text);
    }
};

PENDREL_TEST_MAIN(TestCommonServices)
#include "test_common_services.moc"
