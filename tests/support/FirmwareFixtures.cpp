// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/FirmwareFixtures.h"

#include "base/Locations.h"

#include <QDir>

// Links a port to a simulated pedal and reports what reached the pedal's flash. The constructor
// plugs the pedal into the in-process backend, and connect() then brings a port to packet mode
// over it. The log is emptied at the end of connect(), so the operations FlashOps() lists
// afterwards come from the test itself. ReadFlash() looks at the stored bytes directly, without
// going through the link.
CSimPedalLink::CSimPedalLink(quint32 modelId, quint32 version)
    : m_pedal(std::make_shared<CPedalSimulator>(modelId, version))
{
    m_backend.plug(m_pedal);
}

bool CSimPedalLink::connect(CUSBPort &port)
{
    std::string error;
    auto in = m_backend.createInput(error);
    auto out = m_backend.createOutput(error);
    unsigned nIn = 0, nOut = 0;
    if (!in || !out || !in->portCount(nIn, error) || !out->portCount(nOut, error) || !nIn || !nOut)
        return false;
    // The last port on each side is used, with the output index in the high 16 bits and the input
    // index in the low 16: two inputs and one output give 0x00000001.
    const bool ok =
        port.connect(quint32(nOut - 1) << 16 | quint32(nIn - 1)) && port.mode() == PortPacket;
    // Deliveries still under way have to finish first, or they could add entries to the log after
    // it is cleared.
    m_backend.waitDelivered();
    m_pedal->clearLog();
    return ok;
}

QStringList FlashOps(const CPedalSimulator &pedal)
{
    QStringList ops;
    for (const SSimOp &op : pedal.flashLog())
    {
        switch (op.kind)
        {
        case SimExchange::Erase:
            ops << QString::asprintf("erase %u 0x%.8X", op.flashType, op.address);
            break;
        case SimExchange::Write:
            ops << QString::asprintf("write %u 0x%.8X %u", op.flashType, op.address, op.length);
            break;
        case SimExchange::Checksum:
            ops << QString::asprintf("sum %u 0x%.8X %u", op.flashType, op.address, op.length);
            break;
        case SimExchange::Read:
            ops << QString::asprintf("read %u 0x%.8X %u", op.flashType, op.address, op.length);
            break;
        default:
            break;
        }
    }
    return ops;
}

QStringList FlashOps(const CPedalSimulator &pedal, const QString &kind)
{
    QStringList ops;
    for (const QString &op : FlashOps(pedal))
        if (op.startsWith(kind + ' '))
            ops << op;
    return ops;
}

QByteArray ReadFlash(const CPedalSimulator &pedal, quint8 type, quint32 address, quint32 length)
{
    const std::vector<uint8_t> bytes = pedal.readFlash(type, address, length);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QStringList LeftoverScratchFiles()
{
    return QDir(Locations::ScratchDir())
        .entryList(QStringList() << "~calcTemp.ini"
                                 << "~passMap-*"
                                 << "~map-*"
                                 << "~webfirmware*",
                   QDir::Files | QDir::Hidden);
}
