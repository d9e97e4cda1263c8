// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli trash: the safety copies kept before an overwrite or delete ("Recently
// deleted" in the window), listed, put back into a slot, saved as a WAV file.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "library/SafetyCopies.h"
#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace
{
// Lists, restores and exports kept songs as three forms of one verb. RunTrash parses the
// arguments, takes the first positional word as the form and hands the remaining words to List,
// Restore or Export. Each of these builds its own CSafetyCopies over the pedal's trashDir, so they
// share no state beyond the pedal. Restore and Export resolve the ID through FindCopy before they
// open the pedal's songs or write a file, and ask for --yes before anything is overwritten.
const char kTrashUsage[] =
    "trash [--json | restore ID SLOT [--yes] | export ID FILE [--native] [--yes]]";

// On false the user has already been told, so callers return kExitFailed without a message of
// their own. copy is meant to be read only after true.
bool FindCopy(CSafetyCopies &copies, const QString &id, SSafetyCopy &copy)
{
    if (copies.find(id, copy))
        return true;
    ShowMessage(QCoreApplication::translate("CliTrash",
                                            "No safety copy '%1'; 'pendrel-cli trash' lists them")
                    .arg(id));
    return false;
}

int List(CPedal &pedal, bool json)
{
    CSafetyCopies copies(pedal.safety_copies().trashDir);
    // Pruning comes before list(), so the rows show what is left after it. With no copies the text
    // form prints nothing and the JSON form passes on an empty array.
    copies.prune();
    const QList<SSafetyCopy> list = copies.list();
    if (!json)
    {
        for (const SSafetyCopy &c : list)
            CliPrint(SafetyCopyListText(c, true));
        return kExitOk;
    }
    QJsonArray rows;
    // Slots count from 0 inside and from 1 for the user: entry.slot 4 is written as 5, the number
    // restore would take for the same slot.
    for (const SSafetyCopy &c : list)
        rows.append(QJsonObject{
            {"id", c.id},
            {"slot", int(c.entry.slot + 1)},
            {"row", c.entry.rowText},
            {"bytes", c.entry.byteLength},
            {"date", c.entry.date.toUTC().toString(Qt::ISODate)},
            {"model_id", qint64(c.entry.modelId)},
            {"model", c.entry.modelName},
            {"sha256", QString::fromLatin1(c.entry.sha256)},
            {"file", c.filePath()},
        });
    CliPrintJson(rows);
    return kExitOk;
}

int Restore(CPedal &pedal, const QStringList &positional, bool yes)
{
    bool ok = false;
    // ok stays false unless exactly two words follow "restore" and the second is an unsigned
    // number, so a missing SLOT, "abc" and "-1" all end at the usage text. "0" does parse, and is
    // refused by the next test because slot - 1 would wrap round to the largest uint.
    const uint slot = positional.size() == 2 ? positional[1].toUInt(&ok) : 0;
    if (!ok || slot == 0)
        return CliUsage(kTrashUsage);
    CSafetyCopies copies(pedal.safety_copies().trashDir);
    copies.prune();
    SSafetyCopy copy;
    // Looked up before the session is opened, so an unknown ID fails without opening the songs.
    if (!FindCopy(copies, positional[0], copy))
        return kExitFailed;
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return kExitFailed;
    if (!session.CheckSlot(slot - 1))
        return kExitUsage;
    // An empty slot is filled without asking; only one that holds a song needs --yes. CheckSlot
    // has to accept the index before it is used here.
    if (session.HasSong(slot - 1) && !yes)
        return CliDeclined(OverwriteQuestion(SongRowText(session.Songs(), slot - 1)));
    CWave wave;
    const int r = PutBackSafetyCopy(session.Songs(), session.Port().identity().modelId, copy,
                                    slot - 1, wave, nullptr);
    // These two results end without a message from this function; the others are put into words by
    // SongResultText below.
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

int Export(CPedal &pedal, const QStringList &positional, bool native, bool yes)
{
    if (positional.size() != 2)
        return CliUsage(kTrashUsage);
    CSafetyCopies copies(pedal.safety_copies().trashDir);
    SSafetyCopy copy;
    if (!FindCopy(copies, positional[0], copy))
        return kExitFailed;
    // Settled before the conversion starts, so a refusal leaves the existing file as it was.
    if (ExportWouldReplace(positional[1]) && !yes)
        return CliDeclinedFile(positional[1]);
    // "-": standard output, through a file of its own as the song export does.
    const bool toStdout = positional[1] == QLatin1String("-");
    // Removed with its contents when the function returns, on the error paths too, so the staged
    // file lasts just long enough for CliCopyToStdout to read it.
    QTemporaryDir stage;
    const QString path = toStdout ? stage.filePath("export.wav") : positional[1];
    // Tested before SaveSafetyCopy, so no conversion is done for output that would only fill a
    // terminal with binary data.
    if (toStdout && isatty(fileno(stdout)))
    {
        CliError(QCoreApplication::translate(
            "CliSongs", "Standard output is a terminal: redirect the export to a file or a pipe"));
        return kExitFailed;
    }
    if (!SaveSafetyCopy(copy, path, native, StoredConversionQuality()))
        return kExitFailed;
    if (toStdout)
    {
        const CliStreamResult copied = CliCopyToStdout(path);
        if (copied == CliStreamResult::Stopped)
        {
            ShowMessage(SongResultText(SR_STOPPED));
            return kExitStopped;
        }
        if (copied == CliStreamResult::Failed)
            return kExitFailed;
    }
    CliNote(SongResultText(SR_OK));
    return kExitOk;
}

int RunTrash(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("trash", "");
    a.usage(kTrashUsage);
    a.flag("json", QT_TRANSLATE_NOOP("CliArgs", "list: print a JSON array, one object a copy"));
    a.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "restore: overwrite a slot that holds a song; "
                                               "export: replace a file that is there"));
    a.flag("native", QT_TRANSLATE_NOOP("CliArgs", "export: keep the copy's 46875 Hz"));
    // At most three positional words: the form and its two operands, as in "restore ID SLOT".
    // Restore and Export check the exact count themselves.
    if (!a.parse(args, 0, 3))
        return a.status();
    QStringList positional = a.positional();
    const QString form = positional.isEmpty() ? QString() : positional.takeFirst();
    // Each form takes its own options alone.
    const bool json = a.isSet("json"), yes = a.isSet("yes"), native = a.isSet("native");
    // An option that does not belong to the form matches none of these tests and reaches a.fail():
    // "trash --yes" does, and so does "trash restore ID 2 --json".
    if (form.isEmpty() && !yes && !native)
        return List(pedal, json);
    if (form == "restore" && !json && !native)
        return Restore(pedal, positional, yes);
    if (form == "export" && !json)
        return Export(pedal, positional, native, yes);
    return a.fail();
}
} // namespace

// Runs during static initialisation, before main(). RunTrash has no external linkage and is
// reached through the pointer registered here.
PENDREL_CLI_VERB(
    "trash", kTrashUsage,
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Lists the copies of overwritten and deleted songs, newest first, one a line "
                      "beginning with its ID; restore puts one back into SLOT (overwriting a song "
                      "only with --yes), export saves one as a 48000 Hz WAV file (--native: as "
                      "kept, 46875 Hz)."),
    RunTrash);
