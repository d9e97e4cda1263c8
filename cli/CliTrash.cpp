// pendrel-cli trash: the safety copies kept before an overwrite or delete ("Recently
// deleted" in the window), listed, put back into a slot, saved as a WAV file.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "songs/CLooperSongList.h"
#include "songs/CWave.h"
#include "songs/SafetyCopies.h"
#include "songs/SongCommands.h"

#include <QDateTime>

#include <cstdio>

namespace
{
const char kTrashUsage[] = "trash [restore ID SLOT [--yes] | export ID FILE [--native] [--yes]]";

bool FindCopy(CSafetyCopies &copies, const QString &id, SSafetyCopy &copy)
{
    if (copies.find(id, copy))
        return true;
    ShowMessage(QString("No safety copy '%1'; 'pendrel-cli trash' lists them").arg(id));
    return false;
}

int List()
{
    CSafetyCopies copies(SafetyCopyHooks().trashDir);
    copies.prune();
    const QList<SSafetyCopy> list = copies.list();
    for (const SSafetyCopy &c : list)
        std::printf("%s\n", SafetyCopyListText(c, true).toLocal8Bit().constData());
    return kExitOk;
}

int Restore(const QStringList &args)
{
    QStringList positional = args;
    const bool yes = positional.removeAll("--yes") > 0;
    bool ok = false;
    const uint slot = positional.size() == 2 ? positional[1].toUInt(&ok) : 0;
    if (!ok || slot == 0 || positional[0].startsWith("--"))
        return CliUsage(kTrashUsage);
    CSafetyCopies copies(SafetyCopyHooks().trashDir);
    copies.prune();
    SSafetyCopy copy;
    if (!FindCopy(copies, positional[0], copy))
        return kExitFailed;
    CCliSession session;
    if (!session.OpenSongs())
        return kExitFailed;
    if (!session.CheckSlot(slot - 1))
        return kExitUsage;
    if (session.HasSong(slot - 1) && !yes)
        return CliDeclined(OverwriteQuestion(SongRowText(session.Songs(), slot - 1)));
    CWave wave;
    const int r = PutBackSafetyCopy(session.Songs(), session.Port().m_nModelId, copy, slot - 1,
                                    wave, nullptr);
    if (r == kSongNotImported || r == kSongNotCopied)
        return kExitFailed;
    if (r == SR_OK)
    {
        CliNote(SongResultText(r));
        return kExitOk;
    }
    ShowMessage(SongResultText(r));
    return r == SR_STOPPED ? kExitStopped : kExitFailed;
}

int Export(const QStringList &args)
{
    QStringList positional = args;
    const bool native = positional.removeAll("--native") > 0;
    const bool yes = positional.removeAll("--yes") > 0;
    if (positional.size() != 2 || positional[0].startsWith("--") || positional[1].startsWith("--"))
        return CliUsage(kTrashUsage);
    CSafetyCopies copies(SafetyCopyHooks().trashDir);
    SSafetyCopy copy;
    if (!FindCopy(copies, positional[0], copy))
        return kExitFailed;
    if (ExportWouldReplace(positional[1]) && !yes)
        return CliDeclinedFile(positional[1]);
    if (!SaveSafetyCopy(copy, positional[1], native, StoredConversionQuality()))
        return kExitFailed;
    CliNote(SongResultText(SR_OK));
    return kExitOk;
}

int RunTrash(const QStringList &args)
{
    if (args.isEmpty())
        return List();
    if (args.first() == "restore")
        return Restore(args.mid(1));
    if (args.first() == "export")
        return Export(args.mid(1));
    return CliUsage(kTrashUsage);
}
} // namespace

PENDREL_CLI_VERB("trash", kTrashUsage,
                 "Lists the copies of overwritten and deleted songs, newest first, one a line "
                 "beginning with its ID; restore puts one back into SLOT (overwriting a song "
                 "only with --yes), export saves one as a 48000 Hz WAV file (--native: as "
                 "kept, 46875 Hz).",
                 RunTrash);
