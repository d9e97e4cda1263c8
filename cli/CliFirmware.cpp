// pendrel-cli package-info, update and firmware-list: the firmware tab's commands.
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

#include <QDir>

#include <cstdio>

namespace
{
const char kPackageInfoUsage[] = "package-info FILE";
const char kFirmwareListUsage[] = "firmware-list";

QByteArray Local(const QString &text)
{
    return text.toLocal8Bit();
}

// The web firmware list for the connected model; false after its message on failure.
bool FetchList(const CUSBPort &port, std::vector<SWebFirmware> &list)
{
    switch (FetchWebFirmwareList(port.m_nModelId, list))
    {
    case WebListResult::DownloadFailed:
        CliError("Download firmware list failed !");
        return false;
    case WebListResult::UnknownModel:
        CliError("The connected device is not in the model table, update from a local file");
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
        if (position == m_nLast)
            return;
        m_nLast = position;
        m_line.update(position, 100);
    }

private:
    CCliProgress m_line;
    int m_nLast = -1;
};

int Finish(bool ok, const CUSBPort *port = nullptr)
{
    if (ok)
        CliNote("Successful!");
    else if (port && port->link_lost())
        CliError(PedalDisconnectedText(PedalOperation::FirmwareUpdate));
    else
        CliError("Failed!");
    return ok ? kExitOk : kExitFailed;
}

int RunPackageInfo(const QStringList &args)
{
    if (args.size() != 1)
        return CliUsage(kPackageInfoUsage);
    if (!CliInputExists(args.first()))
        return kExitFailed;
    CFirmwarePackage package;
    if (!package.Open(args.first()))
    {
        CliError(package.LastError());
        return kExitFailed;
    }
    std::printf("model number: %u\n", package.ModelNumber());
    std::printf("items: %u\n", package.ItemCount());

    for (quint32 i = 0; i < package.ItemCount(); ++i)
    {
        quint32 mapLength = 0;
        const char *map = package.ReadItemMap(i, mapLength);
        if (!map)
            return kExitFailed;
        CFlashMap flashMap;
        if (!flashMap.LoadText(QByteArray(map, int(mapLength))))
        {
            CliError(QString::asprintf("Data%u: ", i + 1) + flashMap.LastError());
            return kExitFailed;
        }
        if (flashMap.SectorCount() == 0)
        {
            CliError(QString::asprintf("Data%u flash map has no sector", i + 1));
            return kExitFailed;
        }
        const SFlashSector first = flashMap.Sector(0);
        const quint32 stored = package.StoredLength(i);
        quint32 unpacked = 0;
        if (!package.DecodeItem(i, unpacked))
        {
            if (!package.LastError().isEmpty())
                CliError(package.LastError());
            return kExitFailed;
        }
        std::printf("item %u: flash type %u, start address 0x%.8X, %u sectors, map total %u bytes, "
                    "stored %u bytes, unpacked %u bytes\n",
                    i + 1, first.type, first.address, flashMap.SectorCount(), flashMap.TotalSize(),
                    stored, unpacked);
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
    CFirmwareUpdater updater(package, port);
    updater.m_writeProgress = [&printer](qint64 done, qint64 total)
    {
        if (total > 0)
            printer.show(FirmwareWriteBarPosition(done, total));
    };
    updater.m_onProgress = [&printer](int position) { printer.show(position); };
    updater.m_onChecked = [&port, &packageName, &printer](const std::vector<SCheckedItem> &items)
    {
        for (const QString &line : UpdateSummary(port.m_nFirmwareVersion, packageName, items))
            std::printf("%s\n", Local(line).constData());
        std::fflush(stdout);
        printer.show(0);
    };
    return updater.UpdateFromPackage(path, options);
}

int RunUpdate(const QStringList &args)
{
    QString file, webName;
    bool ignoreModel = false, yes = false, web = false, bad = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const QString &arg = args[i];
        if (arg == "--ignore-model")
            ignoreModel = true;
        else if (arg == "--yes")
            yes = true;
        else if (arg == "--web")
        {
            bad = bad || web || i + 1 >= args.size();
            web = true;
            if (i + 1 < args.size())
                webName = args[++i];
        }
        else if (arg.startsWith("--") || !file.isEmpty())
            bad = true;
        else
            file = arg;
    }
    // One source; --yes answers the web list's version question.
    if (bad || web == !file.isEmpty() || (!web && yes))
    {
        std::fprintf(stderr, "Usage: pendrel-cli update FILE [--ignore-model]\n"
                             "       pendrel-cli update --web NAME [--yes] [--ignore-model]\n");
        return kExitUsage;
    }
    // A file that is not there fails before the pedal is looked for.
    if (!web && !CliInputExists(file))
        return kExitFailed;

    CCliSession session;
    if (!session.Connect())
        return Finish(false);
    CUSBPort &port = session.Port();
    CliPrompts().m_bAnswerYes = yes;
    SFirmwareUpdateOptions options;
    options.ignoreModel = ignoreModel;

    bool ok = false;
    if (!web)
        ok = UpdateFrom(port, file, file, options);
    else
    {
        std::vector<SWebFirmware> list;
        if (!FetchList(port, list))
            return Finish(false);
        const SWebFirmware *chosen = nullptr;
        for (const SWebFirmware &entry : list)
            if (entry.displayName == webName)
            {
                chosen = &entry;
                break;
            }
        if (!chosen)
        {
            CliError(QString("No firmware named '%1' in the list").arg(webName));
            return Finish(false);
        }
        // Without --yes the question is answered No: declined, not failed.
        if (!ConfirmWebFirmwareVersion(chosen->displayName, port.m_nFirmwareVersion))
            return kExitDeclined;
        if (DownloadWebFirmware(chosen->serverPath))
        {
            ok = UpdateFrom(port, WebFirmwarePath(), chosen->displayName, options);
            RemoveFileIfExists(WebFirmwarePath());
        }
    }
    return Finish(ok, &port);
}

int RunFirmwareList(const QStringList &args)
{
    if (!args.isEmpty())
        return CliUsage(kFirmwareListUsage);
    CCliSession session;
    if (!session.Connect())
        return kExitFailed;
    std::vector<SWebFirmware> list;
    if (!FetchList(session.Port(), list))
        return kExitFailed;
    for (const SWebFirmware &entry : list)
        std::printf("%s\n", Local(entry.displayName).constData());
    return kExitOk;
}
} // namespace

PENDREL_CLI_VERB("package-info", kPackageInfoUsage,
                 "Checks a firmware package and prints its model number and, per item, the "
                 "flash type, start address, sectors and map size and the image sizes.",
                 RunPackageInfo);
PENDREL_CLI_VERB("update",
                 "update FILE [--ignore-model] | update --web NAME [--yes] [--ignore-model]",
                 "Writes a firmware package (a local file, or the web list's package NAME) "
                 "into the pedal. --ignore-model writes a package made for another model; "
                 "--yes writes a web package that is not newer than the pedal's firmware.",
                 RunUpdate);
PENDREL_CLI_VERB("firmware-list", kFirmwareListUsage,
                 "Prints the names of the web firmware list for the connected pedal.",
                 RunFirmwareList);
