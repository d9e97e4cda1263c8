// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The Pedal menu's choice of pedal when several answer, one MIDI port pair each: the window
// connects to the one chosen for as long as it answers, else to the first that does.
#include "ui/PendrelQT.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace
{
QString PedalItemText(const SPedalPort &pedal)
{
    const SDeviceModel *model = find_device_model(pedal.modelId);
    const QString name = model ? FromPedalText(model->name) : QString::number(pedal.modelId);
    if (pedal.raw)
        return PendrelQT::tr("%1 - %2, update mode").arg(pedal.name, name);
    return PendrelQT::tr("%1 - %2, Ver=V%3")
        .arg(pedal.name, name, VersionText(int(pedal.firmwareVersion)));
}
} // namespace

void PendrelQT::InitPortChoice(QMenu *pedalMenu)
{
    m_menuPort = pedalMenu->addMenu(tr("&Connected pedal"));
    m_menuPort->setObjectName("m_menuPort");
    m_menuPort->menuAction()->setStatusTip(
        tr("Several pedals answer: choose the one the window talks to"));
    m_menuPort->menuAction()->setVisible(false);
    connect(pedalMenu, &QMenu::aboutToShow, this, &PendrelQT::UpdatePortChoice);
}

void PendrelQT::UpdatePortChoice()
{
    m_menuPort->clear();
    // Not while the pedal is busy: asking the other ports waits for their answers.
    if (m_nOpState != OpIdle || m_bScanning)
    {
        m_menuPort->menuAction()->setVisible(false);
        return;
    }
    QList<SPedalPort> pedals;
    QStringList inUse;
    QString error;
    ListPedalPorts(m_pUSBPort->midi_backend(), pedals, inUse, error);
    // The pedal this window holds is locked by it, so the listing passes it over.
    const bool connected = m_pUSBPort->mode() == PortPacket;
    const QString current = connected ? m_lastScan.portName : QString();
    if (connected && inUse.contains(current))
    {
        SPedalPort own;
        own.name = current;
        own.modelId = m_pUSBPort->identity().modelId;
        own.firmwareVersion = m_pUSBPort->identity().firmwareVersion;
        pedals.prepend(own);
    }
    // By name: the same order whichever of them this window holds.
    std::sort(pedals.begin(), pedals.end(),
              [](const SPedalPort &x, const SPedalPort &y) { return x.name < y.name; });
    m_menuPort->menuAction()->setVisible(pedals.size() > 1);
    if (pedals.size() < 2)
        return;
    auto *group = new QActionGroup(m_menuPort);
    for (const SPedalPort &pedal : pedals)
    {
        QAction *item = m_menuPort->addAction(PedalItemText(pedal));
        item->setCheckable(true);
        item->setChecked(pedal.name == current);
        item->setData(pedal.name);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, name = pedal.name]() { ChoosePort(name); });
    }
}

void PendrelQT::ChoosePort(const QString &name)
{
    if (m_pUSBPort->mode() == PortPacket && m_lastScan.portName == name)
        return;
    m_strPortChoice = name;
    OnReconnect();
}

SScanResult PendrelQT::ScanChosenPort()
{
    if (!m_strPortChoice.isEmpty())
    {
        const SScanResult chosen = ScanPortsForPedal(*m_pUSBPort, &m_rawPedals, m_strPortChoice);
        if (chosen.outcome != ScanOutcome::NoPedal)
            return chosen;
    }
    return ScanPortsForPedal(*m_pUSBPort, &m_rawPedals);
}
