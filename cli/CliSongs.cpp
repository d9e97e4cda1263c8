// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli export, import and delete: the song commands of the window, driven from the
// terminal. Result texts go to stderr as the window would show them; the exit status follows
// the table of --help.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliQuality.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
struct SSongArgs
{
    unsigned slot = 0; // from 0
    QString file;
    bool yes = false;
    bool native = false;
    ConversionQuality quality = ConversionQuality::Standard;
};

// SLOT [FILE] and the options `a` declares; false after the usage line (or the help:
// a.status() tells).
bool ParseArgs(CCliArgs &a, const QStringList &args, bool wantFile, SSongArgs &out)
{
    if (!a.parse(args, wantFile ? 2 : 1))
        return false;
    if (wantFile && !TakeQualityOption(a, out.quality))
        return false;
    const QStringList positional = a.positional();
    bool ok = false;
    const uint slot = positional[0].toUInt(&ok);
    if (!ok || slot == 0)
    {
        a.fail();
        return false;
    }
    out.slot = slot - 1;
    if (wantFile)
        out.file = positional[1];
    out.yes = a.isSet("yes");
    out.native = a.isSet("native");
    return true;
}

// Parses the verb's arguments and loads the pedal's songs. On false, `status` is the exit
// status to stop with (usage after the usage line or for a slot the pedal does not have,
// failure after the session's message, 0 after -h).
bool StartVerb(CCliArgs &parser, const QStringList &args, bool wantFile, SSongArgs &a,
               CCliSession &session, int &status)
{
    if (!ParseArgs(parser, args, wantFile, a))
    {
        status = parser.status();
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

// FILE "-": the export goes through a file of its own (the WAV header is written last) and
// then to standard output.
bool IsStandardStream(const QString &file)
{
    return file == QLatin1String("-");
}

// Standard output of an export: a file or a pipe, never the terminal.
bool CheckStandardOutput()
{
    if (!isatty(fileno(stdout)))
        return true;
    CliError(QCoreApplication::translate(
        "CliSongs", "Standard output is a terminal: redirect the export to a file or a pipe"));
    return false;
}

// Chunks before the sound of a WAV file are a few bytes to a few kilobytes; a stream whose
// sound does not start within this is copied no further (the import then says what is wrong).
constexpr int kMaxWavHeadBytes = 1 << 20;
// Room for chunks after the sound (LIST, id3) beyond the longest song.
constexpr qint64 kTrailingChunkBytes = 1 << 20;

// Where the sound of the WAV file starting `head` begins, its declared size, and how many
// bytes of it the longest song `layout` can hold takes in the file's own format (0 when the
// fmt chunk cannot tell). False while `head` ends before the data chunk.
struct SStreamSound
{
    qint64 start = 0;
    quint32 declared = 0;
    qint64 limit = 0;
};
bool FindStreamSound(const QByteArray &head, const SSongFlashLayout &layout, SStreamSound &sound)
{
    qint64 pos = 12;
    quint32 rate = 0;
    quint16 align = 0;
    while (pos + 8 <= head.size())
    {
        const uchar *chunk = reinterpret_cast<const uchar *>(head.constData()) + pos;
        const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            sound.start = pos + 8;
            sound.declared = size;
            const quint64 frameBytes = quint64(layout.channels) * (layout.bitsPerSample / 8);
            if (rate > 0 && align > 0 && frameBytes > 0 && layout.sampleRate > 0)
            {
                const quint64 songFrames = quint64(layout.maxSongBlocks) * layout.pageDataSize *
                                           layout.pagesPerBlock / frameBytes;
                // The file's frames that convert to that many, and two for the interpolation.
                const quint64 frames =
                    (songFrames * rate + layout.sampleRate - 1) / layout.sampleRate + 2;
                sound.limit = qint64(frames * align);
            }
            return true;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (pos + 8 + 16 > head.size())
                return false;
            rate = qFromLittleEndian<quint32>(chunk + 12);
            align = qFromLittleEndian<quint16>(chunk + 20);
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    return false;
}

// Standard input of an import into `path`: a WAV file alone, since the other formats are read
// with seeks a pipe does not allow, and no more of it than the longest song `layout` holds
// takes. kExitOk, or the status to end with after the message.
int CopyStandardInput(const QString &path, const SSongFlashLayout &layout)
{
    if (isatty(fileno(stdin)))
    {
        CliError(QCoreApplication::translate(
            "CliSongs", "Standard input is a terminal: pipe a WAV file into the import"));
        return kExitFailed;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
    {
        ShowMessage(OpenFileFailedText(path));
        return kExitFailed;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    QByteArray head;
    qint64 n = 1;
    while (head.size() < 12 && n > 0)
    {
        n = CliReadStdin(buffer.data(), 12 - head.size());
        if (n > 0)
            head.append(buffer.constData(), int(n));
    }
    const QByteArray riff = head.left(4);
    if (n >= 0 && (head.size() < 12 || (riff != "RIFF" && riff != "RF64" && riff != "BW64") ||
                   head.mid(8, 4) != "WAVE"))
    {
        CliError(QCoreApplication::translate(
            "CliSongs", "Standard input holds no WAV file: only WAV can be imported from "
                        "standard input (FLAC, AIFF, MP3, Ogg and Opus are read with seeks); "
                        "give the file's name instead"));
        return kExitFailed;
    }
    // The chunks before the sound tell its format, and with it how much is worth taking.
    SStreamSound sound;
    bool found = false;
    while (n > 0 && !(found = FindStreamSound(head, layout, sound)) &&
           head.size() < kMaxWavHeadBytes)
    {
        n = CliReadStdin(buffer.data(), std::min<qint64>(buffer.size(), kMaxWavHeadBytes));
        if (n > 0)
            head.append(buffer.constData(), int(n));
    }
    const double seconds =
        double(layout.maxSongBlocks) * layout.pageDataSize * layout.pagesPerBlock /
        (double(layout.sampleRate) * layout.channels * (layout.bitsPerSample / 8));
    const auto tooLong = [&]
    {
        out.close();
        QFile::remove(path);
        CliError(QCoreApplication::translate("CliSongs",
                                             "Standard input holds more sound than the pedal can "
                                             "keep in a song (%1 at most); nothing was written")
                     .arg(SongLengthText(seconds)));
        return kExitFailed;
    };
    // A stream that cannot tell its format is taken no further than its head: the import
    // says what is wrong with it.
    const qint64 limit = found && sound.limit > 0 ? sound.start + sound.limit + kTrailingChunkBytes
                                                  : qint64(head.size());
    const bool sizeKnown = sound.declared != 0 && sound.declared != 0xFFFFFFFFu;
    if (found && sound.limit > 0 && sizeKnown && qint64(sound.declared) > sound.limit)
        return tooLong();
    qint64 total = head.size();
    bool written = out.write(head) == head.size();
    while (written && n > 0 && total < limit + 1)
    {
        n = CliReadStdin(buffer.data(), std::min<qint64>(buffer.size(), limit + 1 - total));
        if (n > 0)
        {
            written = out.write(buffer.constData(), n) == n;
            total += n;
        }
    }
    if (n == -2)
    {
        ShowMessage(SongResultText(SR_STOPPED));
        return kExitStopped;
    }
    if (n < 0)
    {
        CliError(QCoreApplication::translate("CliSongs", "Cannot read standard input: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitFailed;
    }
    if (written && total > limit && found && sound.limit > 0)
        return tooLong();
    if (!written || !out.flush())
    {
        ShowMessage(QCoreApplication::translate("CliSongs", "Write file '%1' failed")
                        .arg(QFileInfo(path).fileName()));
        return kExitFailed;
    }
    return kExitOk;
}

bool RequireSong(const CCliSession &session, unsigned slot)
{
    if (session.HasSong(slot))
        return true;
    ShowMessage(QCoreApplication::translate("CliSongs", "Slot %1 holds no song").arg(slot + 1));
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

int RunExport(CPedal &pedal, const QStringList &args)
{
    SSongArgs a;
    CCliSession session(pedal);
    int status = 0;
    CCliArgs parser("export", "SLOT FILE");
    parser.flag("native",
                QT_TRANSLATE_NOOP("CliArgs", "keep the pedal's 46875 Hz (a bit-exact copy)"));
    parser.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "replace a file that is there"));
    AddQualityOption(parser);
    if (!StartVerb(parser, args, true, a, session, status))
        return status;
    if (!RequireSong(session, a.slot))
        return kExitFailed;
    const bool toStdout = IsStandardStream(a.file);
    // As any other overwrite: without --yes the answer is No.
    if (!toStdout && ExportWouldReplace(a.file) && !a.yes)
        return CliDeclinedFile(a.file);
    QTemporaryDir stage;
    if (toStdout)
    {
        if (!CheckStandardOutput())
            return kExitFailed;
        a.file = stage.filePath("export.wav");
    }
    QSaveFile file;
    if (!OpenExportFile(a.file, file))
        return kExitFailed;
    quint64 clipped = 0;
    int r;
    {
        CCliProgress progress;
        r = ExportSongToFile(session.Songs(), session.Port().identity().modelId, a.slot, file,
                             progress.callback(), a.native, a.quality, &clipped);
    }
    if (r == SR_OK && toStdout)
    {
        const CliStreamResult copied = CliCopyToStdout(a.file);
        if (copied == CliStreamResult::Failed)
            return kExitFailed;
        if (copied == CliStreamResult::Stopped)
            r = SR_STOPPED;
    }
    return Finish(r, clipped, &session, PedalOperation::Export);
}

int RunImport(CPedal &pedal, const QStringList &args)
{
    SSongArgs a;
    CCliSession session(pedal);
    int status = 0;
    CCliArgs parser("import", "SLOT FILE");
    parser.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "overwrite a slot that holds a song"));
    AddQualityOption(parser);
    if (!StartVerb(parser, args, true, a, session, status))
        return status;
    QTemporaryDir stage;
    if (IsStandardStream(a.file))
    {
        const SSongFlashLayout *layout = SongLayoutOf(session.Port().identity().modelId);
        if (!layout)
            return Finish(SR_NOT_SUPPORTED);
        a.file = stage.filePath("standard-input.wav");
        const int copied = CopyStandardInput(a.file, *layout);
        if (copied != kExitOk)
            return copied;
        // The texts about the file name what it stands for.
        CliPrompts().m_pathNames.insert(a.file,
                                        QCoreApplication::translate("CliSongs", "standard input"));
    }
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
        r = ImportSongFromFile(session.Songs(), session.Port().identity().modelId, a.slot, wave,
                               a.file, progress.callback(), a.quality, &clipped);
    }
    if (r == kSongNotImported || r == kSongNotCopied)
        return kExitFailed;
    return Finish(r, clipped, &session, PedalOperation::Import);
}

int RunDelete(CPedal &pedal, const QStringList &args)
{
    SSongArgs a;
    CCliSession session(pedal);
    int status = 0;
    CCliArgs parser("delete", "SLOT");
    parser.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "delete without asking"));
    if (!StartVerb(parser, args, false, a, session, status))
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

PENDREL_CLI_VERB(
    "export", "export SLOT FILE [--native] [--yes] " PENDREL_CLI_QUALITY_USAGE,
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Exports song SLOT (from 1, as list shows it) to a 48000 Hz 24-bit WAV file; "
                      "--native keeps the pedal's 46875 Hz for a bit-exact backup; --quality high "
                      "resamples with libsoxr (default: the ConversionQuality setting)."),
    RunExport);
PENDREL_CLI_VERB(
    "import", "import SLOT FILE [--yes] " PENDREL_CLI_QUALITY_USAGE,
    QT_TRANSLATE_NOOP(
        "CliVerbs",
        QT_TRANSLATE_NOOP(
            "CliVerbs",
            "Imports an audio file (WAV, FLAC, AIFF, MP3, Ogg, Opus, ...) into song SLOT; a "
            "slot holding a song is overwritten only with --yes; --quality high converts "
            "with libsoxr and mixes stereo to mono (default: the ConversionQuality "
            "setting).")),
    RunImport);
PENDREL_CLI_VERB("delete", "delete SLOT [--yes]",
                 QT_TRANSLATE_NOOP("CliVerbs", "Deletes song SLOT; asks for --yes first."),
                 RunDelete);
