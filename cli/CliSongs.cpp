// pendrel-cli export, import and delete: the song commands of the window, driven from the
// terminal. Result texts go to stderr as the window would show them; the exit status follows
// the table of --help.
#include "cli/CliOutput.h"
#include "cli/CliQuality.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongList.h"
#include "songs/CWave.h"
#include "songs/SongCommands.h"

#include <QSaveFile>

#include <cstdio>

namespace
{
const char kExportUsage[] = "export SLOT FILE [--native] [--yes] " PENDREL_CLI_QUALITY_USAGE;
const char kImportUsage[] = "import SLOT FILE [--yes] " PENDREL_CLI_QUALITY_USAGE;
const char kDeleteUsage[] = "delete SLOT [--yes]";

struct SSongArgs
{
    unsigned slot = 0; // from 0
    QString file;
    bool yes = false;
    bool native = false;
    ConversionQuality quality = ConversionQuality::Standard;
};

// SLOT [FILE] with the flags the verb allows (--quality with the verbs that have a file);
// false on anything else.
bool ParseArgs(QStringList args, bool wantFile, const QString &flag, SSongArgs &out)
{
    if (wantFile && !TakeQualityFlag(args, out.quality))
        return false;
    QStringList positional;
    for (const QString &arg : args)
    {
        if (arg == flag && !flag.isEmpty())
        {
            if (flag == "--yes")
                out.yes = true;
            else
                out.native = true;
        }
        else if (arg.startsWith("--"))
            return false;
        else
            positional << arg;
    }
    if (positional.size() != (wantFile ? 2 : 1))
        return false;
    bool ok = false;
    const uint slot = positional[0].toUInt(&ok);
    if (!ok || slot == 0)
        return false;
    out.slot = slot - 1;
    if (wantFile)
        out.file = positional[1];
    return true;
}

// Parses the verb's arguments and loads the pedal's songs. On false, `status` is the exit
// status to stop with (usage after the usage line or for a slot the pedal does not have,
// failure after the session's message).
bool StartVerb(const QStringList &args, bool wantFile, const QString &flag, const char *usage,
               SSongArgs &a, CCliSession &session, int &status)
{
    if (!ParseArgs(args, wantFile, flag, a))
    {
        status = CliUsage(usage);
        return false;
    }
    status = kExitFailed;
    if (!session.OpenSongs())
        return false;
    if (!session.CheckSlot(a.slot))
    {
        status = kExitUsage;
        return false;
    }
    return true;
}

bool RequireSong(const CCliSession &session, unsigned slot)
{
    if (session.HasSong(slot))
        return true;
    ShowMessage(QString("Slot %1 holds no song").arg(slot + 1));
    return false;
}

bool IsDamaged(CCliSession &session, unsigned slot)
{
    CLooperSongBase *store = session.Songs().song(slot);
    return store && store->is_damaged();
}

int Finish(int result, quint64 clipped = 0, const CCliSession *session = nullptr,
           PedalOperation operation = PedalOperation::Import)
{
    if (result == SR_OK)
    {
        CliNote(SongResultText(result, clipped));
        return kExitOk;
    }
    if (session && session->Port().link_lost())
        ShowMessage(PedalDisconnectedText(operation));
    else
        ShowMessage(SongResultText(result));
    return result == SR_STOPPED ? kExitStopped : kExitFailed;
}

int RunExport(const QStringList &args)
{
    SSongArgs a;
    CCliSession session;
    int status = 0;
    QStringList rest = args;
    const bool yes = rest.removeAll("--yes") > 0;
    if (!StartVerb(rest, true, "--native", kExportUsage, a, session, status))
        return status;
    if (!RequireSong(session, a.slot))
        return kExitFailed;
    // As any other overwrite: without --yes the answer is No.
    if (ExportWouldReplace(a.file) && !yes)
        return CliDeclinedFile(a.file);
    QSaveFile file;
    if (!OpenExportFile(a.file, file))
        return kExitFailed;
    quint64 clipped = 0;
    int r;
    {
        CCliProgress progress;
        r = ExportSongToFile(session.Songs(), session.Port().m_nModelId, a.slot, file,
                             progress.callback(), a.native, a.quality, &clipped);
    }
    return Finish(r, clipped, &session, PedalOperation::Export);
}

int RunImport(const QStringList &args)
{
    SSongArgs a;
    CCliSession session;
    int status = 0;
    if (!StartVerb(args, true, "--yes", kImportUsage, a, session, status))
        return status;
    // A file that is not there fails before anything is asked.
    if (!ImportFileExists(a.file))
        return kExitFailed;
    if ((session.HasSong(a.slot) || IsDamaged(session, a.slot)) && !a.yes)
    {
        // The window would ask; without --yes the answer is No.
        return CliDeclined(OverwriteQuestion(SongRowText(session.Songs(), a.slot)));
    }
    CWave wave;
    quint64 clipped = 0;
    int r;
    {
        CCliProgress progress;
        r = ImportSongFromFile(session.Songs(), session.Port().m_nModelId, a.slot, wave, a.file,
                               progress.callback(), a.quality, &clipped);
    }
    if (r == kSongNotImported || r == kSongNotCopied)
        return kExitFailed;
    return Finish(r, clipped, &session, PedalOperation::Import);
}

int RunDelete(const QStringList &args)
{
    SSongArgs a;
    CCliSession session;
    int status = 0;
    if (!StartVerb(args, false, "--yes", kDeleteUsage, a, session, status))
        return status;
    if (!session.HasSong(a.slot) && !IsDamaged(session, a.slot))
    {
        RequireSong(session, a.slot); // says the slot holds no song
        return kExitFailed;
    }
    if (!a.yes)
        return CliDeclined(DeleteQuestion(SongRowText(session.Songs(), a.slot)));
    int r;
    {
        CCliProgress progress; // the copy kept first reads the whole song
        r = DeleteSongSlot(session.Songs(), a.slot, progress.callback());
    }
    if (r == kSongNotCopied)
        return kExitFailed;
    return r == SR_OK ? kExitOk : Finish(r);
}
} // namespace

PENDREL_CLI_VERB("export", kExportUsage,
                 "Exports song SLOT (from 1, as list shows it) to a 48000 Hz 24-bit WAV file; "
                 "--native keeps the pedal's 46875 Hz for a bit-exact backup; --quality high "
                 "resamples with libsoxr (default: the ConversionQuality setting).",
                 RunExport);
PENDREL_CLI_VERB("import", kImportUsage,
                 "Imports an audio file (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) into song SLOT; a "
                 "slot holding a song is overwritten only with --yes; --quality high converts "
                 "with libsoxr and mixes stereo to mono (default: the ConversionQuality "
                 "setting).",
                 RunImport);
PENDREL_CLI_VERB("delete", kDeleteUsage, "Deletes song SLOT; asks for --yes first.", RunDelete);
