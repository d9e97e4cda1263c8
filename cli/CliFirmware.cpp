// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli package-info, update and firmware-list: the firmware tab's commands.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"
#include "firmware/CFirmwarePackage.h"
#include "firmware/CFlashMap.h"
#include "firmware/FirmwareSources.h"
#include "firmware/FirmwareUpdate.h"
#include "pedal/CPedal.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace
{

// The web firmware list for the connected model; false after its message on failure.
bool FetchList(const CUSBPort &port, std::vector<SWebFirmware> &list)
{
    // Invalid prints nothing here, unlike the other two failures; RunUpdate still ends with
    // Finish's line, while RunFirmwareList just returns its failure status.
    switch (FetchWebFirmwareList(port.identity().modelId, list))
    {
    case WebListResult::DownloadFailed:
        CliError(QCoreApplication::translate("CliFirmware", "Download firmware list failed !"));
        return false;
    case WebListResult::UnknownModel:
        CliError(QCoreApplication::translate(
            "CliFirmware",
            "The connected device is not in the model table, update from a local file"));
        return false;
    case WebListResult::Invalid:
        return false;
    case WebListResult::Loaded:
        break;
    }
    return true;
}

// Shows the bar's positions (0 to 100) as the progress line on a terminal; the window shows
// them in its progress bar.
class CProgressPrinter
{
public:
    CProgressPrinter() : m_line(false) {}
    void show(int position)
    {
        // A transfer reports far more often than the bar moves, so a repeated position is dropped
        // and the terminal line is redrawn only on a change.
        if (position == m_nLast)
            return;
        m_nLast = position;
        m_line.update(position, 100);
    }

private:
    CCliProgress m_line;
    // -1 lies outside the bar's 0 to 100, so the very first show(0) counts as a change and draws
    // the line.
    int m_nLast = -1;
};

// Turns the outcome into the closing message and the exit status. Success is tested first, so a
// link lost after a completed update is not reported as an error. Pass the port only once the
// update stage is reached; with a null port a failure always reads "Failed!".
int Finish(bool ok, const CUSBPort *port = nullptr)
{
    if (ok)
        CliNote(QCoreApplication::translate("CliFirmware", "Successful!"));
    else if (port && port->link_lost())
        CliError(PedalDisconnectedText(PedalOperation::FirmwareUpdate));
    else
        CliError(QCoreApplication::translate("CliFirmware", "Failed!"));
    return ok ? kExitOk : kExitFailed;
}

// A package file alone: the pedal object is not asked.
int RunPackageInfo(CPedal &, const QStringList &arguments)
{
    CCliArgs a("package-info", "FILE");
    if (!a.parse(arguments, 1))
        return a.status();
    // parse() has accepted exactly one positional argument by now, which is what makes first()
    // valid.
    const QStringList args = a.positional();
    if (!CliInputExists(args.first()))
        return kExitFailed;
    CFirmwarePackage package;
    if (!package.Open(args.first()))
    {
        CliError(package.LastError());
        return kExitFailed;
    }
    CliPrint(
        QCoreApplication::translate("CliFirmware", "model number: %1").arg(package.ModelNumber()));
    CliPrint(QCoreApplication::translate("CliFirmware", "items: %1").arg(package.ItemCount()));

    // Items count from 0 in the package but from 1 in the output, so i = 0 prints as "item 1" or
    // "Data1". The lines of earlier items are already out when a later item fails.
    for (quint32 i = 0; i < package.ItemCount(); ++i)
    {
        quint32 mapLength = 0;
        const char *map = package.ReadItemMap(i, mapLength);
        if (!map)
            return kExitFailed;
        CFlashMap flashMap;
        // The map text is bounded by mapLength, not by a terminating zero, hence the byte array
        // built from pointer and length.
        if (!flashMap.LoadText(QByteArray(map, int(mapLength))))
        {
            CliError(QString::asprintf("Data%u: ", i + 1) + flashMap.LastError());
            return kExitFailed;
        }
        // A map can load and still be empty; Sector(0) below needs at least one entry.
        if (flashMap.SectorCount() == 0)
        {
            CliError(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                           "CliFirmware", "Data%u flash map has no sector")),
                                       i + 1));
            return kExitFailed;
        }
        const SFlashSector first = flashMap.Sector(0);
        const quint32 stored = package.StoredLength(i);
        quint32 unpacked = 0;
        // The item is decoded to prove that it unpacks and to learn its size; the image itself is
        // not used here.
        if (!package.DecodeItem(i, unpacked))
        {
            // The decoder may fail without setting an error text; the test avoids printing an
            // empty error line.
            if (!package.LastError().isEmpty())
                CliError(package.LastError());
            return kExitFailed;
        }
        // The translated text is used as a printf format, so a translation must keep the same
        // conversions in the same order. An address of 0x1000 prints as 0x00001000.
        CliPrint(QString::asprintf(
            qUtf8Printable(QCoreApplication::translate(
                "CliFirmware", "item %u: flash type %u, start address 0x%.8X, %u sectors, map "
                               "total %u bytes, stored %u bytes, unpacked %u bytes")),
            i + 1, first.type, first.address, flashMap.SectorCount(), flashMap.TotalSize(), stored,
            unpacked));
    }
    return kExitOk;
}

// Runs the update steps on `path` as the window does, with the bar on the terminal.
// `packageName` (the web list's name, or the file's) tells the package's version in what is
// printed before the first erase.
bool UpdateFrom(CUSBPort &port, const QString &path, const QString &packageName,
                const SFirmwareUpdateOptions &options)
{
    CFirmwarePackage package;
    CProgressPrinter printer;
    // The callbacks below capture the printer and the parameters by reference. The updater is
    // declared last, so it and its callbacks are destroyed before the printer.
    CFirmwareUpdater updater(package, port);
    updater.m_writeProgress = [&printer](qint64 done, qint64 total)
    {
        // Without a known total there is no fraction to show, so the bar stays where it is.
        if (total > 0)
            printer.show(FirmwareWriteBarPosition(done, total));
    };
    updater.m_onProgress = [&printer](int position) { printer.show(position); };
    updater.m_onChecked = [&port, &packageName, &printer](const std::vector<SCheckedItem> &items)
    {
        for (const QString &line :
             UpdateSummary(port.identity().firmwareVersion, packageName, items))
            CliPrint(line);
        // Into a pipe or a file, stdout is buffered in blocks; the flush gets the summary out
        // before the long write starts.
        std::fflush(stdout);
        printer.show(0);
    };
    return updater.UpdateFromPackage(path, options);
}

// Checks run from the cheapest to the costliest: command line, local file, connection, list, name,
// version question, download. Nothing reaches the updater until they have all passed, so an early
// return leaves the update unstarted.
int RunUpdate(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("update", "FILE");
    a.usage("update FILE [--ignore-model]\nupdate --web NAME [--yes] [--ignore-model]");
    a.flag("ignore-model", QT_TRANSLATE_NOOP("CliArgs", "write a package made for another model"));
    a.value("web", "NAME",
            QT_TRANSLATE_NOOP("CliArgs", "the web list's package NAME instead of a file"));
    a.flag("yes",
           QT_TRANSLATE_NOOP("CliArgs",
                             "--web: write a package that is not newer than the pedal's firmware"));
    if (!a.parse(args, 0, 1))
        return a.status();
    const bool web = a.isSet("web");
    const bool yes = a.isSet("yes");
    const bool ignoreModel = a.isSet("ignore-model");
    // value(0) gives an empty string when FILE is absent, and the test below relies on that. With
    // --web and a FILE both sides are true, with neither both are false, and either way the usage
    // error follows; only exactly one source passes.
    const QString file = a.positional().value(0);
    const QString webName = a.valueOf("web");
    // One source (one --web at most); --yes answers the web list's version question.
    if (web == !file.isEmpty() || (!web && yes) || a.isSetMoreThanOnce("web"))
        return a.fail();
    // A file that is not there fails before the pedal is looked for.
    if (!web && !CliInputExists(file))
        return kExitFailed;

    CCliSession session(pedal);
    if (!session.Connect())
        return Finish(false);
    CUSBPort &port = session.Port();
    // CliPrompts() is one object for the whole process, so the answer has to be set before
    // ConfirmWebFirmwareVersion asks. For a local file it is false, since --yes without --web was
    // refused above.
    CliPrompts().m_bAnswerYes = yes;
    SFirmwareUpdateOptions options;
    options.ignoreModel = ignoreModel;

    bool ok = false;
    // The file's own path doubles as the package name from which the summary tells the version.
    if (!web)
        ok = UpdateFrom(port, file, file, options);
    else
    {
        std::vector<SWebFirmware> list;
        if (!FetchList(port, list))
            return Finish(false);
        const SWebFirmware *chosen = nullptr;
        // The name must match exactly, case included, and the first of two equal names wins. The
        // chosen pointer refers into the list, so the list must stay unchanged until the update is
        // over.
        for (const SWebFirmware &entry : list)
            if (entry.displayName == webName)
            {
                chosen = &entry;
                break;
            }
        if (!chosen)
        {
            CliError(
                QCoreApplication::translate("CliFirmware", "No firmware named '%1' in the list")
                    .arg(webName));
            return Finish(false);
        }
        // Without --yes the question is answered No: declined, not failed.
        if (!ConfirmWebFirmwareVersion(chosen->displayName, port.identity().firmwareVersion))
            return kExitDeclined;
        // When the download fails, ok is still false and Finish below reports the failure.
        if (DownloadWebFirmware(chosen->serverPath))
        {
            // The download has a path of its own, so the list's display name is passed along for
            // the summary.
            ok = UpdateFrom(port, WebFirmwarePath(), chosen->displayName, options);
            // Runs after success and failure alike, so the downloaded package does not stay
            // behind.
            RemoveFileIfExists(WebFirmwarePath());
        }
    }
    // With the port given, a failure caused by a lost link gets the disconnection message instead
    // of the plain one.
    return Finish(ok, &port);
}

// A pedal has to be connected because the list is fetched for its model id.
int RunFirmwareList(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("firmware-list", "");
    if (!a.parse(args, 0))
        return a.status();
    CCliSession session(pedal);
    if (!session.Connect())
        return kExitFailed;
    std::vector<SWebFirmware> list;
    if (!FetchList(session.Port(), list))
        return kExitFailed;
    // Names are printed unchanged, one a line, and are the same strings that `update --web`
    // compares with, so a printed name can be passed back as NAME.
    for (const SWebFirmware &entry : list)
        CliPrint(entry.displayName);
    return kExitOk;
}
} // namespace

// QT_TRANSLATE_NOOP only marks the summary for translation; PrintHelp looks it up at run time in
// the context "CliVerbs", so the context name here has to stay the same.
PENDREL_CLI_VERB(
    "package-info", "package-info FILE",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Checks a firmware package and prints its model number and, per item, the "
                      "flash type, start address, sectors and map size and the image sizes."),
    RunPackageInfo);
// The synopsis is also spelled out in RunUpdate's usage text; an option added or renamed has to
// change in both.
PENDREL_CLI_VERB(
    "update", "update FILE [--ignore-model] | update --web NAME [--yes] [--ignore-model]",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Writes a firmware package (a local file, or the web list's package NAME) "
                      "into the pedal. --ignore-model writes a package made for another model; "
                      "--yes writes a web package that is not newer than the pedal's firmware."),
    RunUpdate);
// The place of a registration does not affect the help text, since CliVerbs() sorts the verbs by
// name.
PENDREL_CLI_VERB(
    "firmware-list", "firmware-list",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Prints the names of the web firmware list for the connected pedal."),
    RunFirmwareList);
