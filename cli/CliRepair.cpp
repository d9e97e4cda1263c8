// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli repair: finishes an import or delete that was cut off (by an unplug or a
// crash) and repairs damaged slots, as the window offers at connection.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/SongCommands.h"
#include "songs/SongJournal.h"
#include <QCoreApplication>

namespace
{
// Puts right what a cut-off change left behind, in one of three ways: --discard drops the journal
// without a pedal, no option reports what would be done, and --yes does it. The last two open the
// pedal's song list through CCliSession and share one search, FindSongRepairs, whose result drives
// both the report and the work. The report ends with kExitDeclined, so a script can tell "repair
// needed" from "nothing to do".
int RunRepair(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("repair", "");
    a.usage("repair [--yes | --discard]");
    a.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "repair (without it: say what would be done)"));
    a.flag("discard",
           QT_TRANSLATE_NOOP("CliArgs", "remove the journal of a change that cannot be finished"));
    if (!a.parse(args, 0))
        return a.status();
    const bool yes = a.isSet("yes");
    const bool discard = a.isSet("discard");
    if (yes && discard)
        return a.fail();
    if (discard)
    {
        // Needs no pedal: the journal of a pedal that is gone for good.
        if (!SongJournal::Pending())
        {
            CliNote(QCoreApplication::translate("CliRepair", "Nothing to repair."));
            return kExitOk;
        }
        SongJournal::Discard();
        CliNote(QCoreApplication::translate("CliRepair", "The journal '%1' was removed.")
                    .arg(SongJournal::Path()));
        return kExitOk;
    }
    CCliSession session(pedal);
    // True keeps OpenSongs from noting the journal, since this verb reports on it itself.
    if (!session.OpenSongs(true))
        return kExitFailed;
    CLooperSongList &songs = session.Songs();
    SSongRepairs repairs;
    if (!FindSongRepairs(songs, repairs))
    {
        ShowMessage(SongResultText(SR_READ_FAILED));
        return kExitFailed;
    }
    // Another pedal's journal is only noted. The run goes on, as this pedal may have damaged slots
    // of its own.
    if (repairs.foreign)
        session.NoteJournal(true);
    if (repairs.empty())
    {
        CliNote(QCoreApplication::translate("CliRepair", "Nothing to repair."));
        return kExitOk;
    }
    if (!yes)
    {
        if (repairs.interrupted)
            CliNote(QCoreApplication::translate("CliRepair", "%1 It would be finished.")
                        .arg(SongJournal::Describe(repairs.journal)));
        // Slots count from 0 here and from 1 in the texts: slot 4 is shown as "Song 005".
        for (unsigned slot : repairs.damaged)
            CliNote(QString::asprintf(
                qUtf8Printable(QCoreApplication::translate(
                    "CliRepair", "Song %.3u on the pedal is damaged. Its last intact "
                                 "record would be written back.")),
                slot + 1));
        CliNote(QCoreApplication::translate(
            "CliRepair", "Nothing was changed; run 'pendrel-cli repair --yes' to repair."));
        return kExitDeclined;
    }
    int result = SR_OK;
    // The interrupted change comes first, and its result decides whether the damaged slots are
    // tried at all.
    if (repairs.interrupted)
        result = FinishInterrupted(songs, repairs.journal);
    // After the first failure the remaining slots are passed over, so `result` keeps the code of
    // the step that failed and the message below names that one.
    for (unsigned slot : repairs.damaged)
        if (result == SR_OK)
            result = RepairDamagedSlot(songs, slot);
    if (result != SR_OK)
    {
        CliError(SongResultText(result));
        return kExitFailed;
    }
    CliNote(SongResultText(SR_OK));
    return kExitOk;
}
} // namespace

PENDREL_CLI_VERB("repair", "repair [--yes | --discard]",
                 QT_TRANSLATE_NOOP(
                     "CliVerbs",
                     "Finishes an import or delete that an unplug cut off (when its journal "
                     "matches this pedal) and repairs damaged slots. Without --yes it says what it "
                     "would do, changes nothing and exits 3; exit 0 when nothing needs repair. "
                     "--discard removes the journal of a change that cannot be finished (another "
                     "pedal's)."),
                 RunRepair);
