// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "firmware/FirmwareSources.h"
#include "firmware/FirmwareUpdate.h"
#include "ui/WidgetPrompts.h"

#include "net/CHttpFetch.h"
#include "net/CMyHttp.h"
#include "net/UpdateServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>

void PendrelQT::OnOpenFirmwareFile()
{
    const QString path = m_pedal.prompts().getOpenFileName(
        this, "Open firmware file", ReadConfig("/Config/FirmwareDir"), "DAT Files(*.dat)");
    if (path.isEmpty())
        return;
    WriteConfig("/Config/FirmwareDir", DirOfFile(path));
    ui.m_editPath->setText(path);
}

void PendrelQT::OnSelectLocalFile(bool boSel)
{
    Q_UNUSED(boSel); // the box itself is the truth
    RefreshFirmwareSource();
}

void PendrelQT::RefreshFirmwareSource()
{
    RefreshFirmwareSource(ui.m_btnSelLocal->isChecked());
}

void PendrelQT::RefreshFirmwareSource(bool localFile)
{
    ui.m_labelPath->setVisible(localFile);
    ui.m_btnOpen->setVisible(localFile);
    ui.m_editPath->setVisible(localFile);
    ui.m_comNewSoftware->setVisible(!localFile);
    ui.m_labelNewSoftware->setVisible(!localFile);
}

void PendrelQT::LoadWebFirmwareList()
{
    if (m_pPackageFetch)
        return; // a package is on its way; the list it came from stays
    CancelFirmwareListFetch();
    const quint32 model = m_pUSBPort->identity().modelId;
    CHttpFetch *fetch = CMyHttp::Instance()->Fetch(UpdateServerBaseUrl() + kFirmwareListPath,
                                                   CMyHttp::Instance()->FirmwareListLimits(), this);
    m_pListFetch = fetch;
    m_bFirmwareNetBusy = true;
    connect(fetch, &CHttpFetch::finished, this,
            [this, fetch, model]
            {
                fetch->deleteLater();
                if (fetch != m_pListFetch)
                    return; // cancelled, or overtaken by a newer fetch
                m_pListFetch = nullptr;
                m_bFirmwareNetBusy = m_pPackageFetch != nullptr;
                // Kept to say why the list is empty, rather than that nothing is listed.
                if (fetch->Ok())
                    m_strFirmwareListError.clear();
                else if (!fetch->Cancelled())
                    m_strFirmwareListError =
                        fetch->Error().isEmpty() ? tr("no answer") : fetch->Error();
                // Only for the pedal it was asked for, and only while it is there.
                if (!fetch->Ok() || m_pUSBPort->mode() != PortPacket ||
                    m_pUSBPort->identity().modelId != model)
                    return;
                ApplyWebFirmwareList(fetch->Body(), model);
            });
}

void PendrelQT::CancelFirmwareListFetch()
{
    CHttpFetch *fetch = m_pListFetch;
    m_pListFetch = nullptr;
    if (fetch)
    {
        m_bFirmwareNetBusy = m_pPackageFetch != nullptr;
        fetch->Cancel();
    }
}

void PendrelQT::ApplyWebFirmwareList(const QByteArray &xml, quint32 modelId)
{
    std::vector<SWebFirmware> list;
    switch (ParseWebFirmwareList(xml, modelId, list))
    {
    case WebListResult::DownloadFailed:
    case WebListResult::Invalid:
        return;
    case WebListResult::UnknownModel:
        ui.m_btnSelLocal->setChecked(true);
        RefreshFirmwareSource();
        return;
    case WebListResult::Loaded:
        break;
    }
    // The list box and the paths are rebuilt together, so that an entry always downloads
    // the package whose name it shows.
    ui.m_comNewSoftware->clear();
    m_vecWebFirmwareUrl.clear();
    for (const SWebFirmware &entry : list)
    {
        ui.m_comNewSoftware->addItem(entry.displayName);
        m_vecWebFirmwareUrl.push_back(entry.serverPath);
    }
    if (ui.m_comNewSoftware->count() > 0)
        ui.m_comNewSoftware->setCurrentIndex(0);
}

bool PendrelQT::DownloadWebPackage(const QString &serverPath)
{
    m_bDownloadCancelled = false;
    ui.progressBar->setFormat(tr("Downloading the firmware... %p%"));
    ui.progressBar->setValue(0);
    ui.progressBar->show();
    ui.m_btnStop->show();
    CHttpFetch *fetch = CMyHttp::Instance()->Fetch(UpdateServerBaseUrl() + serverPath,
                                                   CMyHttp::Instance()->PackageLimits(), this);
    m_pPackageFetch = fetch;
    UpdateCommandStates();
    connect(fetch, &CHttpFetch::progress, this,
            [this](qint64 received, qint64 total)
            {
                if (total > 0)
                    ui.progressBar->setValue(int(received * 100 / total));
            });
    if (!fetch->IsFinished())
    {
        QEventLoop loop;
        connect(fetch, &CHttpFetch::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_pPackageFetch = nullptr;
    ui.m_btnStop->hide();
    UpdateCommandStates();
    fetch->deleteLater();
    if (fetch->Cancelled())
    {
        m_bDownloadCancelled = true;
        return false;
    }
    if (!fetch->Ok())
    {
        qDebug("firmware download: %s", qPrintable(fetch->Error()));
        ShowMessage(tr("Download firmware failed !"));
        return false;
    }
    const QByteArray data = fetch->Body();
    return WriteFileData(WebFirmwarePath(), data.constData(), quint32(data.size()));
}

void PendrelQT::CancelWebDownload()
{
    if (m_pPackageFetch)
        m_pPackageFetch->Cancel();
}

void PendrelQT::OnUpdateFirmware()
{
    if (DeferWhilePlaying([this] { OnUpdateFirmware(); }))
        return;
    if (m_nOpState != OpIdle)
        return;
    bool result = false;
    if (ui.m_btnSelLocal->isChecked())
    {
        const QString path = ui.m_editPath->text();
        if (path.isEmpty())
        {
            ShowMessage(tr("No update file selected !"));
            return;
        }
        // A file that is no package, or not for this pedal, is said before any question.
        if (!CheckFirmwareFile(path))
            return;
        if (!OfferSongBackup())
            return;
        result = UpdateFromPackage(path);
    }
    else
    {
        int index = ui.m_comNewSoftware->currentIndex();
        if (m_vecWebFirmwareUrl.empty())
        {
            // Say why nothing happens rather than doing nothing. The list on its way holds
            // the web update back, not the local one.
            if (m_bFirmwareNetBusy)
                ShowInformation(tr("The firmware list is still loading, try again in a moment."));
            else if (!m_strFirmwareListError.isEmpty())
                ShowMessage(
                    tr("The update server could not be reached: %1").arg(m_strFirmwareListError));
            else
                ShowMessage(tr("No firmware is listed for this pedal on the update server."));
            return;
        }
        if (index < 0 || size_t(index) >= m_vecWebFirmwareUrl.size())
            return;
        if (!ConfirmWebFirmwareVersion(ui.m_comNewSoftware->itemText(index),
                                       m_pUSBPort->identity().firmwareVersion))
            return;
        if (!OfferSongBackup())
            return;
        // The question boxes ran an event loop: the list may have gone with the pedal.
        index = ui.m_comNewSoftware->currentIndex();
        if (index < 0 || size_t(index) >= m_vecWebFirmwareUrl.size())
            return;
        const QString serverPath = m_vecWebFirmwareUrl[size_t(index)];
        const QString name = ui.m_comNewSoftware->itemText(index);

        // The download waits in a nested event loop: keep the Update button, the other
        // commands and the connection timer out until it has ended. Nothing has been erased
        // yet, so Esc or closing the window may cancel it.
        m_bFirmwareNetBusy = true;
        m_nOpState = OpFirmwareUpdate;
        ui.propSheet->setTabEnabled(0, false);
        result = DownloadWebPackage(serverPath);
        m_bFirmwareNetBusy = m_pListFetch != nullptr;
        if (m_bDownloadCancelled)
        {
            EndOperation();
            return;
        }
        if (result)
        {
            result = UpdateFromPackage(WebFirmwarePath(), name);
            RemoveFileIfExists(WebFirmwarePath());
        }
    }
    if (m_bFirmwareDeclined)
    {
        // Not written at the last question: nothing happened, so nothing is said.
        m_bFirmwareDeclined = false;
        EndOperation();
        return;
    }
    if (!ReportLinkLost(!result, PedalOperation::FirmwareUpdate))
    {
        if (result)
            ShowInformation(tr("Successful!"));
        else
            ShowMessage(tr("Failed!"));
    }
    EndOperation();
}

CFirmwareUpdater PendrelQT::MakeFirmwareUpdater(const QString &packageName)
{
    CFirmwareUpdater updater(m_firmwarePackage, *m_pUSBPort);
    updater.m_writeProgress = PostProgressTo(this);
    updater.m_onProgress = [this](int position)
    {
        ui.progressBar->setValue(position);
        QCoreApplication::processEvents();
    };
    updater.m_onChecked = [this, packageName](const std::vector<SCheckedItem> &items)
    {
        // What is about to be written, in the status line and the log, before any erase.
        const QStringList lines =
            UpdateSummary(m_pUSBPort->identity().firmwareVersion, packageName, items);
        for (const QString &line : lines)
            WriteLog(LogPath(), "%s", line.toLocal8Bit().constData());
        SetStatusText(tr("Updating the firmware. %1").arg(lines.join(' ')));
        QCoreApplication::processEvents();
    };
    updater.m_confirmWrite = [this, packageName](const std::vector<SCheckedItem> &)
    { return ConfirmFirmwareWrite(packageName); };
    return updater;
}

bool PendrelQT::ConfirmFirmwareWrite(const QString &packageName)
{
    const SDeviceModel *model = find_device_model(m_pUSBPort->identity().modelId);
    const QString pedal =
        model && model->modelId != kUnknownModelId ? QString::fromLatin1(model->name) : tr("pedal");
    quint32 version = 0;
    const QString text =
        PackageVersionFromName(packageName, version)
            ? tr("Write firmware %1 into the %2 now? The pedal must stay plugged in until it "
                 "is done.")
                  .arg(VersionText(int(version)), pedal)
            : tr("Write the firmware '%1' into the %2 now? The pedal must stay plugged in "
                 "until it is done.")
                  .arg(QFileInfo(packageName).fileName(), pedal);
    SPromptQuestion question = WarningQuestion(tr("Firmware update"), text);
    return m_pedal.prompts().ask(question) == PromptAnswer::Yes;
}

bool PendrelQT::CheckFirmwareFile(const QString &path)
{
    CFirmwarePackage probe;
    if (!probe.Open(path))
    {
        ShowMessage(probe.LastError());
        return false;
    }
    // Shift held lets a package for another model through, as the update itself does.
    if (m_pUSBPort->identity().modelId != CFirmwareUpdater::kUnknownModel &&
        probe.ModelNumber() != m_pUSBPort->identity().modelId &&
        !HeldKeyboardModifiers().testFlag(Qt::ShiftModifier))
    {
        ShowMessage(tr("File not match the connected device,please confirm"));
        return false;
    }
    return true;
}

bool PendrelQT::UpdateFromPackage(const QString &path, const QString &packageName)
{
    // The bar's text is the firmware's own, not what a song transfer left in it.
    ui.progressBar->setFormat(tr("Updating the firmware... %p%"));
    ui.progressBar->setValue(0);
    ui.progressBar->show();
    ui.propSheet->setTabEnabled(0, false);
    m_nOpState = OpFirmwareUpdate;
    SFirmwareUpdateOptions options;
    options.ignoreModel = HeldKeyboardModifiers().testFlag(Qt::ShiftModifier);
    CFirmwareUpdater updater = MakeFirmwareUpdater(packageName.isEmpty() ? path : packageName);
    const bool ok = updater.UpdateFromPackage(path, options);
    m_bFirmwareDeclined = updater.Declined();
    UpdateStatusText();
    return ok;
}
