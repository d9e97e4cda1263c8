/*
 * Switches the firmware controls between two package sources: the local file's label, button and
 * path box show exactly when the web list's are hidden.
 */
#include "app/PendrelQT.h"

void PendrelQT::OnOpenFirmwareFile() {}

void PendrelQT::OnUpdateFirmware() {}

void PendrelQT::OnSelectLocalFile(bool boSel)
{
    RefreshFirmwareSource(boSel);
}

void PendrelQT::RefreshFirmwareSource(bool localFile)
{
    ui.m_labelPath->setVisible(localFile);
    ui.m_btnOpen->setVisible(localFile);
    ui.m_editPath->setVisible(localFile);
    ui.m_comNewSoftware->setVisible(!localFile);
    ui.m_labelNewSoftware->setVisible(!localFile);
}
