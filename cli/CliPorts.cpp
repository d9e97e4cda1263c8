// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli ports: the MIDI port pairs a pedal answers on, for --port NAME when several
// pedals are connected.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "pedal/CPedal.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace
{
// Lists the pedals that answer, one row each on stdout as tab-separated text or as a JSON array.
// RunPorts parses its options before it touches a port, then lets ListPedalPorts fill the rows
// through the MIDI backend of the pedal's link. Notes and errors go to stderr, so a pipe receives
// the rows alone, and the exit status tells a script whether a pedal was listed.
QString ModelName(quint32 modelId)
{
    const SDeviceModel *model = find_device_model(modelId);
    // A model id the table does not know still gets a row: id 7 is shown as "7".
    return model ? FromPedalText(model->name) : QString::number(modelId);
}

int RunPorts(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("ports", "");
    a.flag("json",
           QT_TRANSLATE_NOOP(
               "CliArgs", "print a JSON array instead, one object a pedal: port, model_id, model, "
                          "firmware, raw"));
    if (!a.parse(args, 0))
        return a.status();
    QList<SPedalPort> pedals;
    QStringList inUse;
    QString error;
    if (!ListPedalPorts(pedal.port().midi_backend(), pedals, inUse, error))
    {
        CliError(error);
        return kExitFailed;
    }
    const QString updateMode = QCoreApplication::translate("CliPorts", "update mode");
    if (a.isSet("json"))
    {
        QJsonArray rows;
        // The id is widened to qint64, which holds every quint32 value; QJsonValue has no unsigned
        // constructor. A raw port keeps its "firmware" key with null, so each object has the same
        // keys.
        for (const SPedalPort &p : pedals)
            rows.append(QJsonObject{
                {"port", p.name},
                {"model_id", qint64(p.modelId)},
                {"model", ModelName(p.modelId)},
                {"firmware",
                 p.raw ? QJsonValue() : QJsonValue(VersionText(int(p.firmwareVersion)))},
                {"raw", p.raw},
            });
        // Without a pedal this still prints "[]", a valid document, though the exit status is then
        // 1.
        CliPrintJson(rows);
    }
    else
    {
        // Tab-separated: the name may hold blanks.
        for (const SPedalPort &p : pedals)
            CliPrint(QString("%1\t%2\t%3")
                         .arg(p.name, ModelName(p.modelId),
                              p.raw ? updateMode : VersionText(int(p.firmwareVersion))));
    }
    for (const QString &name : inUse)
        CliNote(QCoreApplication::translate("CliPorts",
                                            "The port '%1' is in use by another Pendrel program.")
                    .arg(name));
    // Ports in use do not count as found: one pedal listed beside one in use exits 0, while ports
    // in use alone exit 1 with the notes above in place of the error.
    if (!pedals.isEmpty())
        return kExitOk;
    if (inUse.isEmpty())
        CliError(QCoreApplication::translate("CliPorts", "No device connected !"));
    return kExitFailed;
}
} // namespace

PENDREL_CLI_VERB(
    "ports", "ports [--json]",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Lists the MIDI port pairs a pedal answers on, one a line: the port's name, "
                      "the model and the firmware version, separated by tabs. --port NAME (or "
                      "PENDREL_PORT=NAME) then picks one of them. Exit status 1 when no pedal "
                      "answers."),
    RunPorts);
