// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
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

#include "ui/WindowTabs.h"

namespace Ui
{
class PendrelQTClass
{
public:
    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    QTabWidget *propSheet;
    CSongTab *song;
    QLabel *label;
    CSongTableView *m_lstSong;
    QPushButton *m_btnUpload;
    QPushButton *m_btnDelete;
    QPushButton *m_btnDownload;
    QLabel *m_labelEditSong;
    // Below the song list: how full the pedal is.
    QLabel *m_labelStorage;
    CFirmwareTab *m_tabFirmwareUpdate;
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

        // Song tab.
        song = new CSongTab();
        label = song->heading();
        m_lstSong = song->list();
        m_btnUpload = song->exportButton();
        m_btnDelete = song->deleteButton();
        m_btnDownload = song->importButton();
        m_labelEditSong = song->editLabel();
        m_labelStorage = song->storageLabel();
        QIcon icon3;
        icon3.addFile(PicturePath("ChangeWav - Gray.png"), QSize(), QIcon::Normal, QIcon::Off);
        icon3.addFile(PicturePath("ChangeWav.png"), QSize(), QIcon::Normal, QIcon::On);
        icon3.addFile(PicturePath("ChangeWav - Gray.png"), QSize(), QIcon::Active, QIcon::Off);
        propSheet->addTab(song, icon3, QString());

        // Firmware tab.
        m_tabFirmwareUpdate = new CFirmwareTab();
        m_btnUpdate = m_tabFirmwareUpdate->updateButton();
        m_labelFirmwareFile = m_tabFirmwareUpdate->heading();
        m_labelNewSoftware = m_tabFirmwareUpdate->listLabel();
        m_btnSelLocal = m_tabFirmwareUpdate->localFileBox();
        m_labelPath = m_tabFirmwareUpdate->pathLabel();
        m_btnOpen = m_tabFirmwareUpdate->openButton();
        m_comNewSoftware = m_tabFirmwareUpdate->firmwareList();
        m_editPath = m_tabFirmwareUpdate->pathEdit();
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
        m_labelStatus = new CElidedLabel(statusBar);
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
            QCoreApplication::translate("PendrelQTClass", "Delete the selected song"));
        m_btnDelete->setText(QCoreApplication::translate("PendrelQTClass", "Delete"));
        m_btnDownload->setToolTip(QCoreApplication::translate(
            "PendrelQTClass", "Import an audio file (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) into "
                              "the selected song"));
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
    }
};
} // namespace Ui
