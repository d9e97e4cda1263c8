// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli info: finds the pedal the way the window does and prints its title.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"
#include "pedal/CPedal.h"

#include "device/DeviceModels.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace
{
// Scans for a pedal and reports what was found, as text or as one JSON object. A scan without a
// result is not an early exit: the title is still printed, and only the identity values are left
// out. Both forms read the same port of the session after the scan, and both end with status 0
// when connected and 1 when not.
int RunInfo(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("info", "");
    a.flag("json",
           QT_TRANSLATE_NOOP(
               "CliArgs", "print a JSON object instead: title, connected, port, model_id, model, "
                          "firmware, identity3"));
    if (!a.parse(args, 0))
        return a.status();
    CCliSession session(pedal);
    const bool connected = session.Scan();
    const CUSBPort &port = session.Port();
    if (a.isSet("json"))
    {
        // These two keys are present in every object; a script should test "connected" before it
        // reads the others.
        QJsonObject info{{"title", DeviceTitle(port)}, {"connected", connected}};
        if (connected)
        {
            const SDeviceModel *model = find_device_model(port.identity().modelId);
            info.insert("port", session.PortName());
            info.insert("model_id", qint64(port.identity().modelId));
            // A model id missing from the table gives JSON null rather than a missing key.
            info.insert("model", model ? FromPedalText(model->name) : QJsonValue());
            info.insert("firmware", VersionText(int(port.identity().firmwareVersion)));
            // Widened to 64 bits so that a word with its top bit set stays positive: 0xFFFFFFFF is
            // written as 4294967295, not -1.
            info.insert("identity3", qint64(port.identity().identity3));
        }
        CliPrintJson(info);
        return connected ? 0 : 1;
    }
    CliPrint(DeviceTitle(port));
    if (connected)
    {
        CliPrint(
            QCoreApplication::translate("CliInfo", "Model id: %1").arg(port.identity().modelId));
        CliPrint(QCoreApplication::translate("CliInfo", "Firmware version: %1")
                     .arg(VersionText(int(port.identity().firmwareVersion))));
        // Padded to eight hex digits, so 0x1A prints as 0x0000001A; the JSON form gives the same
        // word in decimal, 26.
        CliPrint(QString::asprintf(
            qUtf8Printable(QCoreApplication::translate("CliInfo", "Identity word 3: 0x%08X")),
            port.identity().identity3));
    }
    return connected ? 0 : 1;
}
} // namespace

PENDREL_CLI_VERB(
    "info", "info [--json]",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Finds the pedal as the window does and prints the window's title for it "
                      "(first line), then the identity words. Exit status 0 when a pedal answers "
                      "in packet mode, 1 otherwise."),
    RunInfo);
