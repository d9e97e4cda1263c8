/*
 * Builds the widget tree of the main window: a tab widget with two pages above a progress bar,
 * stacked by a vertical layout on the central widget. One call to setupUi creates all the widgets
 * and then connects the buttons, the song list and the check box to slots that the window finds by
 * name. The public pointers are handles for the window's code to use; the widgets themselves
 * belong to Qt's parent-child tree and are deleted with it.
 */
#pragma once

// The window's form. Placeholder: widgets exist with their names; the full layout follows.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{
// The pointers have no initial values, so none may be touched before setupUi has run.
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

    // The class of `window` must declare the slots named at the end as Qt slots. Those names are
    // text matched at run time, so renaming a slot there still compiles, and the control then does
    // nothing.
    void setupUi(QMainWindow *window)
    {
        window->resize(704, 595);
        centralWidget = new QWidget(window);
        centralWidget->setObjectName("centralWidget");
        verticalLayout = new QVBoxLayout(centralWidget);
        propSheet = new QTabWidget(centralWidget);
        propSheet->setObjectName("propSheet");
        // Created without a parent on purpose: addTab below makes the tab widget its owner. The
        // firmware page is handled the same way.
        song = new QWidget();
        song->setObjectName("song");
        label = new QLabel(song);
        m_lstSong = new QListWidget(song);
        m_lstSong->setObjectName("m_lstSong");
        m_btnUpload = new QPushButton(song);
        m_btnUpload->setObjectName("m_btnUpload");
        m_btnDelete = new QPushButton(song);
        m_btnDelete->setObjectName("m_btnDelete");
        m_btnDownload = new QPushButton(song);
        m_btnDownload->setObjectName("m_btnDownload");
        m_labelEditSong = new QLabel(song);
        propSheet->addTab(song, QString());
        m_tabFirmwareUpdate = new QWidget();
        m_tabFirmwareUpdate->setObjectName("m_tabFirmwareUpdate");
        m_btnUpdate = new QPushButton(m_tabFirmwareUpdate);
        m_btnUpdate->setObjectName("m_btnUpdate");
        m_labelFirmwareFile = new QLabel(m_tabFirmwareUpdate);
        m_labelNewSoftware = new QLabel(m_tabFirmwareUpdate);
        m_btnSelLocal = new QCheckBox(m_tabFirmwareUpdate);
        m_btnSelLocal->setObjectName("m_btnSelLocal");
        m_labelPath = new QLabel(m_tabFirmwareUpdate);
        m_btnOpen = new QPushButton(m_tabFirmwareUpdate);
        m_btnOpen->setObjectName("m_btnOpen");
        m_comNewSoftware = new QComboBox(m_tabFirmwareUpdate);
        m_comNewSoftware->setObjectName("m_comNewSoftware");
        m_editPath = new QLineEdit(m_tabFirmwareUpdate);
        m_editPath->setObjectName("m_editPath");
        propSheet->addTab(m_tabFirmwareUpdate, QString());
        verticalLayout->addWidget(propSheet);
        progressBar = new QProgressBar(centralWidget);
        progressBar->setObjectName("progressBar");
        verticalLayout->addWidget(progressBar);
        window->setCentralWidget(centralWidget);

        QObject::connect(m_btnOpen, SIGNAL(clicked()), window, SLOT(OnOpenFirmwareFile()));
        QObject::connect(m_btnUpdate, SIGNAL(clicked()), window, SLOT(OnUpdateFirmware()));
        // The slot receives -1 when no row is current, for instance after the list is cleared, so
        // it must check the row before using it.
        QObject::connect(m_lstSong, SIGNAL(currentRowChanged(int)), window,
                         SLOT(currentRowChanged(int)));
        QObject::connect(m_btnUpload, SIGNAL(clicked()), window, SLOT(OnUploadSong()));
        QObject::connect(m_btnDownload, SIGNAL(clicked()), window, SLOT(OnDownloadSong()));
        QObject::connect(m_btnDelete, SIGNAL(clicked()), window, SLOT(OnDeleteSong()));
        // clicked(bool) comes from the user's click, not from setChecked() in code. Code that
        // changes the box itself has to call the slot too.
        QObject::connect(m_btnSelLocal, SIGNAL(clicked(bool)), window,
                         SLOT(OnSelectLocalFile(bool)));
        propSheet->setCurrentIndex(0);
    }
};
} // namespace Ui
