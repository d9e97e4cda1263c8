#pragma once

// The main window's form, written in the shape uic gives a form: setupUi creates, places and
// wires every widget, retranslateUi sets the visible texts. Kept by hand so that the window
// can be rebuilt exactly, widget for widget.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{
class PendrelQTClass
{
public:
    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    QTabWidget *propSheet;
    QWidget *song;
    QLabel *label;
    QListWidget *m_lstSong;
    QPushButton *m_btnUpload;
    QPushButton *m_btnDelete;
    QPushButton *m_btnDownload;
    QLabel *m_labelEditSong;
    QWidget *m_tabFirmwareUpdate;
    QPushButton *m_btnUpdate;
    QLabel *m_labelFirmwareFile;
    QLabel *m_labelNewSoftware;
    QCheckBox *m_btnSelLocal;
    QLabel *m_labelPath;
    QPushButton *m_btnOpen;
    QComboBox *m_comNewSoftware;
    QLineEdit *m_editPath;
    QProgressBar *progressBar;
    // Beside the bar during every transfer: the same question as Esc.
    QHBoxLayout *progressLayout;
    QPushButton *m_btnStop;
    // What is connected, in the user's words; below the tabs, visible on both.
    QStatusBar *statusBar;
    QLabel *m_labelStatus;

    // Folder of the window's pictures in the compiled-in resources.
    static QString PicturePath(const char *name)
    {
        return QString::fromUtf8(":/PendrelQT/Resources/Pictures/") + QString::fromUtf8(name);
    }

    void setupUi(QMainWindow *window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QString::fromUtf8("PendrelQTClass"));
        window->resize(704, 595);

        centralWidget = new QWidget(window);
        centralWidget->setObjectName(QString::fromUtf8("centralWidget"));
        verticalLayout = new QVBoxLayout(centralWidget);
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        propSheet = new QTabWidget(centralWidget);
        propSheet->setObjectName(QString::fromUtf8("propSheet"));
        propSheet->setIconSize(QSize(24, 24));

        QSizePolicy buttonPolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        buttonPolicy.setHorizontalStretch(0);
        buttonPolicy.setVerticalStretch(0);

        // Song tab.
        song = new QWidget();
        song->setObjectName(QString::fromUtf8("song"));
        label = new QLabel(song);
        label->setObjectName(QString::fromUtf8("label"));
        label->setGeometry(QRect(20, 10, 191, 16));
        QFont font;
        font.setPointSize(12);
        font.setBold(true);
        label->setFont(font);
        m_lstSong = new QListWidget(song);
        m_lstSong->setObjectName(QString::fromUtf8("m_lstSong"));
        m_lstSong->setGeometry(QRect(20, 40, 261, 401));
        m_lstSong->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_btnUpload = new QPushButton(song);
        m_btnUpload->setObjectName(QString::fromUtf8("m_btnUpload"));
        m_btnUpload->setGeometry(QRect(400, 80, 151, 61));
        buttonPolicy.setHeightForWidth(m_btnUpload->sizePolicy().hasHeightForWidth());
        m_btnUpload->setSizePolicy(buttonPolicy);
        m_btnUpload->setMinimumSize(QSize(50, 50));
        m_btnUpload->setLayoutDirection(Qt::RightToLeft);
        QIcon icon;
        icon.addFile(PicturePath("Arrow2 Up.png"), QSize(), QIcon::Normal, QIcon::On);
        m_btnUpload->setIcon(icon);
        m_btnUpload->setIconSize(QSize(48, 48));
        m_btnDelete = new QPushButton(song);
        m_btnDelete->setObjectName(QString::fromUtf8("m_btnDelete"));
        m_btnDelete->setGeometry(QRect(400, 260, 151, 61));
        buttonPolicy.setHeightForWidth(m_btnDelete->sizePolicy().hasHeightForWidth());
        m_btnDelete->setSizePolicy(buttonPolicy);
        m_btnDelete->setMinimumSize(QSize(50, 50));
        m_btnDelete->setLayoutDirection(Qt::RightToLeft);
        QIcon icon1;
        icon1.addFile(PicturePath("Trash.png"), QSize(), QIcon::Normal, QIcon::On);
        m_btnDelete->setIcon(icon1);
        m_btnDelete->setIconSize(QSize(48, 48));
        m_btnDownload = new QPushButton(song);
        m_btnDownload->setObjectName(QString::fromUtf8("m_btnDownload"));
        m_btnDownload->setGeometry(QRect(400, 170, 151, 61));
        buttonPolicy.setHeightForWidth(m_btnDownload->sizePolicy().hasHeightForWidth());
        m_btnDownload->setSizePolicy(buttonPolicy);
        m_btnDownload->setMinimumSize(QSize(50, 50));
        m_btnDownload->setLayoutDirection(Qt::RightToLeft);
        QIcon icon2;
        icon2.addFile(PicturePath("Arrow2 Down.png"), QSize(), QIcon::Normal, QIcon::On);
        m_btnDownload->setIcon(icon2);
        m_btnDownload->setIconSize(QSize(48, 48));
        m_labelEditSong = new QLabel(song);
        m_labelEditSong->setObjectName(QString::fromUtf8("m_labelEditSong"));
        m_labelEditSong->setGeometry(QRect(320, 30, 61, 16));
        QIcon icon3;
        icon3.addFile(PicturePath("ChangeWav - Gray.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon3.addFile(PicturePath("ChangeWav.png"), QSize(), QIcon::Normal, QIcon::On);
        icon3.addFile(PicturePath("ChangeWav - Gray.png"), QSize(), QIcon::Active, QIcon::Off);
        propSheet->addTab(song, icon3, QString());

        // Firmware tab.
        m_tabFirmwareUpdate = new QWidget();
        m_tabFirmwareUpdate->setObjectName(QString::fromUtf8("m_tabFirmwareUpdate"));
        m_btnUpdate = new QPushButton(m_tabFirmwareUpdate);
        m_btnUpdate->setObjectName(QString::fromUtf8("m_btnUpdate"));
        m_btnUpdate->setGeometry(QRect(260, 230, 151, 61));
        buttonPolicy.setHeightForWidth(m_btnUpdate->sizePolicy().hasHeightForWidth());
        m_btnUpdate->setSizePolicy(buttonPolicy);
        m_btnUpdate->setMinimumSize(QSize(50, 50));
        m_btnUpdate->setLayoutDirection(Qt::RightToLeft);
        QIcon icon4;
        icon4.addFile(PicturePath("Refresh.png"), QSize(), QIcon::Normal, QIcon::On);
        m_btnUpdate->setIcon(icon4);
        m_btnUpdate->setIconSize(QSize(48, 48));
        m_labelFirmwareFile = new QLabel(m_tabFirmwareUpdate);
        m_labelFirmwareFile->setObjectName(QString::fromUtf8("m_labelFirmwareFile"));
        m_labelFirmwareFile->setGeometry(QRect(30, 30, 91, 16));
        m_labelNewSoftware = new QLabel(m_tabFirmwareUpdate);
        m_labelNewSoftware->setObjectName(QString::fromUtf8("m_labelNewSoftware"));
        m_labelNewSoftware->setGeometry(QRect(60, 70, 91, 16));
        m_btnSelLocal = new QCheckBox(m_tabFirmwareUpdate);
        m_btnSelLocal->setObjectName(QString::fromUtf8("m_btnSelLocal"));
        m_btnSelLocal->setGeometry(QRect(160, 110, 211, 16));
        m_btnSelLocal->setChecked(false);
        m_labelPath = new QLabel(m_tabFirmwareUpdate);
        m_labelPath->setObjectName(QString::fromUtf8("m_labelPath"));
        m_labelPath->setGeometry(QRect(60, 150, 54, 12));
        m_btnOpen = new QPushButton(m_tabFirmwareUpdate);
        m_btnOpen->setObjectName(QString::fromUtf8("m_btnOpen"));
        m_btnOpen->setGeometry(QRect(580, 130, 41, 41));
        buttonPolicy.setHeightForWidth(m_btnOpen->sizePolicy().hasHeightForWidth());
        m_btnOpen->setSizePolicy(buttonPolicy);
        m_btnOpen->setMinimumSize(QSize(32, 32));
        m_btnOpen->setAutoFillBackground(true);
        QIcon icon5;
        icon5.addFile(PicturePath("Search-Small.png"), QSize(), QIcon::Normal, QIcon::On);
        m_btnOpen->setIcon(icon5);
        m_btnOpen->setIconSize(QSize(32, 32));
        m_btnOpen->setFlat(false);
        m_comNewSoftware = new QComboBox(m_tabFirmwareUpdate);
        m_comNewSoftware->setObjectName(QString::fromUtf8("m_comNewSoftware"));
        m_comNewSoftware->setGeometry(QRect(160, 70, 271, 22));
        m_editPath = new QLineEdit(m_tabFirmwareUpdate);
        m_editPath->setObjectName(QString::fromUtf8("m_editPath"));
        m_editPath->setGeometry(QRect(160, 140, 411, 31));
        QIcon icon6;
        icon6.addFile(PicturePath("UpdateFirmware - Gray.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon6.addFile(PicturePath("UpdateFirmware.png"), QSize(), QIcon::Normal, QIcon::On);
        icon6.addFile(PicturePath("UpdateFirmware - Gray.png"), QSize(), QIcon::Active, QIcon::Off);
        propSheet->addTab(m_tabFirmwareUpdate, icon6, QString());

        verticalLayout->addWidget(propSheet);

        progressBar = new QProgressBar(centralWidget);
        progressBar->setObjectName(QString::fromUtf8("progressBar"));
        progressBar->setMinimum(0);
        progressBar->setValue(24);
        progressBar->setAlignment(Qt::AlignCenter);
        progressBar->setTextVisible(true);
        progressBar->setInvertedAppearance(false);
        progressBar->setTextDirection(QProgressBar::TopToBottom);
        // The bar and its Stop button keep their place while hidden, so that a transfer
        // starting does not squeeze the tabs above.
        QSizePolicy barPolicy = progressBar->sizePolicy();
        barPolicy.setRetainSizeWhenHidden(true);
        progressBar->setSizePolicy(barPolicy);
        m_btnStop = new QPushButton(centralWidget);
        m_btnStop->setObjectName(QString::fromUtf8("m_btnStop"));
        QSizePolicy stopPolicy = m_btnStop->sizePolicy();
        stopPolicy.setRetainSizeWhenHidden(true);
        m_btnStop->setSizePolicy(stopPolicy);
        progressLayout = new QHBoxLayout();
        progressLayout->setObjectName(QString::fromUtf8("progressLayout"));
        progressLayout->setSpacing(6);
        progressLayout->addWidget(progressBar, 1);
        progressLayout->addWidget(m_btnStop, 0);
        verticalLayout->addLayout(progressLayout, 0);

        window->setCentralWidget(centralWidget);

        statusBar = new QStatusBar(window);
        statusBar->setObjectName(QString::fromUtf8("statusBar"));
        statusBar->setSizeGripEnabled(false);
        m_labelStatus = new QLabel(statusBar);
        m_labelStatus->setObjectName(QString::fromUtf8("m_labelStatus"));
        m_labelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
        statusBar->addWidget(m_labelStatus, 1);
        window->setStatusBar(statusBar);
        progressBar->raise();
        propSheet->raise();

        // Each label names the field beside it (screen readers say it, its mnemonic goes there).
        label->setBuddy(m_lstSong);
        m_labelNewSoftware->setBuddy(m_comNewSoftware);
        m_labelPath->setBuddy(m_editPath);

        // The song tab as it reads, left to right and top to bottom, then the tab bar; the
        // firmware tab in the same way; the Stop button of a transfer last.
        QWidget::setTabOrder(m_lstSong, m_btnUpload);
        QWidget::setTabOrder(m_btnUpload, m_btnDownload);
        QWidget::setTabOrder(m_btnDownload, m_btnDelete);
        // The tab widget passes its focus to its bar, which takes the place in the order.
        QWidget *tabBar = propSheet->findChild<QTabBar *>();
        QWidget::setTabOrder(m_btnDelete, tabBar);
        QWidget::setTabOrder(tabBar, m_comNewSoftware);
        QWidget::setTabOrder(m_comNewSoftware, m_btnSelLocal);
        QWidget::setTabOrder(m_btnSelLocal, m_editPath);
        QWidget::setTabOrder(m_editPath, m_btnOpen);
        QWidget::setTabOrder(m_btnOpen, m_btnUpdate);
        QWidget::setTabOrder(m_btnUpdate, m_btnStop);

        retranslateUi(window);

        QObject::connect(m_btnOpen, SIGNAL(clicked()), window, SLOT(OnOpenFirmwareFile()));
        QObject::connect(m_btnUpdate, SIGNAL(clicked()), window, SLOT(OnUpdateFirmware()));
        QObject::connect(m_lstSong, SIGNAL(currentRowChanged(int)), window,
                         SLOT(currentRowChanged(int)));
        QObject::connect(m_btnUpload, SIGNAL(clicked()), window, SLOT(OnUploadSong()));
        QObject::connect(m_btnDownload, SIGNAL(clicked()), window, SLOT(OnDownloadSong()));
        QObject::connect(m_btnDelete, SIGNAL(clicked()), window, SLOT(OnDeleteSong()));
        QObject::connect(m_btnSelLocal, SIGNAL(clicked(bool)), window,
                         SLOT(OnSelectLocalFile(bool)));

        propSheet->setCurrentIndex(0);

        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QMainWindow *window)
    {
        window->setWindowTitle(QCoreApplication::translate("PendrelQTClass", "PendrelQT"));
        label->setText(QCoreApplication::translate("PendrelQTClass", "Song List"));
        // A list takes no name from its label's buddy, as the fields do.
        m_lstSong->setAccessibleName(label->text());
        m_lstSong->setAccessibleDescription(QCoreApplication::translate(
            "PendrelQTClass", "The pedal's song slots; the Song menu and the context menu act "
                              "on the highlighted one"));
        m_btnUpload->setToolTip(QCoreApplication::translate(
            "PendrelQTClass", "Export the selected song as a wav file"));
        // The buttons' texts carry no blanks for spacing: a screen reader reads them as they
        // are, and the style spaces icon and text.
        m_btnUpload->setText(QCoreApplication::translate("PendrelQTClass", "Export"));
        m_btnDelete->setToolTip(
            QCoreApplication::translate("PendrelQTClass", "Delte the selected song"));
        m_btnDelete->setText(QCoreApplication::translate("PendrelQTClass", "Delete"));
        m_btnDownload->setToolTip(QCoreApplication::translate(
            "PendrelQTClass", "Import a wav file to the selected song"));
        m_btnDownload->setText(QCoreApplication::translate("PendrelQTClass", "Import"));
        m_labelEditSong->setText(QCoreApplication::translate("PendrelQTClass", "Edit Song"));
        propSheet->setTabText(propSheet->indexOf(song),
                              QCoreApplication::translate("PendrelQTClass", "Song Edit"));
        m_btnUpdate->setToolTip(QString());
        m_btnUpdate->setText(QCoreApplication::translate("PendrelQTClass", "Update"));
        m_labelFirmwareFile->setText(
            QCoreApplication::translate("PendrelQTClass", "Firmware File"));
        m_labelNewSoftware->setText(QCoreApplication::translate("PendrelQTClass", "Firmware list"));
        m_comNewSoftware->setAccessibleDescription(QCoreApplication::translate(
            "PendrelQTClass", "The firmware packages the update server offers for this pedal"));
        m_btnSelLocal->setText(
            QCoreApplication::translate("PendrelQTClass", "Select local file for updating"));
        m_labelPath->setText(QCoreApplication::translate("PendrelQTClass", "Path"));
        m_editPath->setAccessibleDescription(QCoreApplication::translate(
            "PendrelQTClass", "The firmware package file (.dat) written when a local file is "
                              "selected for updating"));
        m_btnOpen->setToolTip(
            QCoreApplication::translate("PendrelQTClass", "Open a firmware file"));
        m_btnOpen->setText(QString());
        // The button shows only its icon: its name is said instead.
        m_btnOpen->setAccessibleName(
            QCoreApplication::translate("PendrelQTClass", "Open firmware file"));
        m_btnOpen->setAccessibleDescription(QCoreApplication::translate(
            "PendrelQTClass", "Choose a firmware package file (.dat) on this computer"));
        m_btnStop->setText(QCoreApplication::translate("PendrelQTClass", "&Stop"));
        m_btnStop->setToolTip(QCoreApplication::translate(
            "PendrelQTClass", "Stop the transfer where nothing is lost (Esc)"));
        propSheet->setTabText(propSheet->indexOf(m_tabFirmwareUpdate),
                              QCoreApplication::translate("PendrelQTClass", "Firmware Update"));

        // The pages place their widgets at fixed spots; a longer translation or a larger
        // font grows a text's widget instead of cutting the text, away from the field a
        // label stands before.
        FitText(m_labelEditSong, false);
        FitText(m_labelFirmwareFile, false);
        FitText(m_btnSelLocal, false);
        FitText(m_labelNewSoftware, true);
        FitText(m_labelPath, true);
    }

private:
    static void FitText(QWidget *widget, bool keepRightEdge)
    {
        // The text's own extent: a label's size hint adds margins the fixed spots never had.
        const QFontMetrics metrics = widget->fontMetrics();
        QSize need;
        if (const auto *text = qobject_cast<QLabel *>(widget))
            need = QSize(metrics.horizontalAdvance(text->text()), metrics.height());
        else
            need = widget->sizeHint();
        QRect place = widget->geometry();
        if (need.width() > place.width())
        {
            if (keepRightEdge)
                place.setLeft(place.right() + 1 - need.width());
            else
                place.setWidth(need.width());
        }
        if (need.height() > place.height())
            place.setHeight(need.height());
        widget->setGeometry(place);
    }
};
} // namespace Ui
