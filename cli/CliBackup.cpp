// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli backup, restore and verify: every song of the pedal into a folder and back.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliQuality.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/StopRequest.h"
#include "pedal/CPedal.h"
#include "songs/SongBackup.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace
{
// The command line of backup, restore and verify in one form. ParseArgs() fills all of it but the
// quality, which RunRestore() takes separately. Each verb then opens a session, hands the folder
// to a song job that reports through JobProgress(), and turns the job's result into messages and
// an exit status. A field whose option the verb does not declare keeps its default.
struct SBackupArgs
{
    QString dir;
    bool yes = false;
    bool exact = false;
    bool json = false;
    bool full = false;
    bool quick = false;
    bool readBack = false;
    ConversionQuality quality = ConversionQuality::Standard;
};

// DIR and the options `a` declares; false after the usage line or the help (a.status()).
bool ParseArgs(CCliArgs &a, const QStringList &args, SBackupArgs &out)
{
    // Without a maximum, parse() wants exactly one argument.
    if (!a.parse(args, 1))
        return false;
    out.dir = a.positional().first();
    // A quoted empty argument still counts as one for parse(), so it has to be refused here,
    // before it reaches a job as a folder name. fail() also sets the status that the caller
    // returns.
    if (out.dir.isEmpty())
    {
        a.fail();
        return false;
    }
    // Reading options that the verb never declared is fine: isSet() answers false for them.
    out.yes = a.isSet("yes");
    out.exact = a.isSet("exact");
    out.json = a.isSet("json");
    out.full = a.isSet("full");
    out.quick = a.isSet("quick");
    out.readBack = a.isSet("read-back");
    return true;
}

// The job's slots on the terminal's progress line: slot k of n as one bar.
SongJobProgressFn JobProgress(CCliProgress &line)
{
    // Holds the progress line by reference, so the line must outlive the job that calls this.
    // Slots count from 1: k is unsigned, and 0 would wrap in k - 1.
    return [&line](unsigned k, unsigned n, qint64 done, qint64 total)
    {
        // Progress within the slot in thousandths; a total of 0 counts as no progress and avoids a
        // division by zero.
        const qint64 part = total > 0 ? done * 1000 / total : 0;
        // Halfway through slot 3 of 10 this reports 2 x 1000 + 500 = 2500 of 10000. Slots weigh
        // the same, whatever their size.
        line.update(qint64(k - 1) * 1000 + part, qint64(n) * 1000);
    };
}

void PrintLines(const QStringList &lines)
{
    for (const QString &line : lines)
        CliPrint(line);
}

// The arguments are parsed before the session is opened, so a usage error, -h or a describer ends
// the verb without touching the pedal.
int RunBackup(CPedal &pedal, const QStringList &args)
{
    SBackupArgs a;
    CCliArgs parser("backup", "DIR");
    parser.flag("yes", QT_TRANSLATE_NOOP("CliArgs", "replace a backup the folder holds"));
    parser.flag("full",
                QT_TRANSLATE_NOOP("CliArgs", "read every song again, also those the pedal confirms "
                                             "unchanged"));
    if (!ParseArgs(parser, args, a))
        return parser.status();
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return kExitFailed;
    CCliProgress line(false);
    const SSongBackupResult r =
        BackupSongs(session.Songs(), session.Port(), a.dir, a.yes, JobProgress(line), a.full);
    // Cleared before any message is printed, whatever the outcome.
    line.clear();
    switch (r.status)
    {
    case SongJobStatus::Done:
        // The folder is filled in last, so a "%1" in its name is not taken for a place marker.
        CliNote(QCoreApplication::translate("CliBackup", "Backed up %1 songs to '%2'")
                    .arg(r.songs)
                    .arg(QDir::toNativeSeparators(a.dir)));
        // English has no plural forms of its own in the translations: the text is chosen here.
        if (r.kept == 1)
            CliNote(QCoreApplication::translate("CliBackup",
                                                "%n unchanged song confirmed by the pedal; "
                                                "its file was kept",
                                                nullptr, 1));
        else if (r.kept > 1)
            CliNote(QCoreApplication::translate("CliBackup",
                                                "%n unchanged songs confirmed by the pedal; "
                                                "their files were kept",
                                                nullptr, int(r.kept)));
        // These lines go out as errors, yet the backup counts as done and the exit status stays
        // kExitOk. The name hides the progress line, which is no longer needed here.
        for (const QString &line : r.keptFiles)
            CliError(line);
        return kExitOk;
    // Has its own status, so a script can tell a folder left alone for want of --yes from a failed
    // backup.
    case SongJobStatus::Exists:
        CliError(r.error);
        return kExitDeclined;
    case SongJobStatus::Stopped:
        CliError(QCoreApplication::translate(
            "CliBackup", "Stopped: the backup is unfinished (it has no pendrel-backup.json)"));
        return kExitStopped;
    // Leaves the switch for the shared ending below, which adds the job's error to the text.
    case SongJobStatus::Failed:
        break;
    }
    CliError(QCoreApplication::translate(
                 "CliBackup", "%1 - the backup is unfinished (it has no pendrel-backup.json)")
                 .arg(r.error));
    return kExitFailed;
}

// Works in two steps: PlanSongRestore() compares the backup with the pedal and fills a plan, then
// RunSongRestore() carries it out. Without --yes the verb ends between the two, after printing the
// plan.
int RunRestore(CPedal &pedal, const QStringList &arguments)
{
    SBackupArgs a;
    CCliArgs parser("restore", "DIR");
    parser.flag("yes", QT_TRANSLATE_NOOP("CliArgs",
                                         "write the songs (without it: print what would change)"));
    parser.flag("exact",
                QT_TRANSLATE_NOOP("CliArgs", "empty the slots that are empty in the backup"));
    parser.flag("read-back",
                QT_TRANSLATE_NOOP("CliArgs", "read each song written back whole and compare it "
                                             "with its file (without it: the pedal's checksum "
                                             "of each block, which misses bytes that trade "
                                             "places within a block)"));
    // The backup's files are native: the quality is taken for the import path's sake and
    // leaves them as they are.
    AddQualityOption(parser);
    // The quality is looked at only once the rest has parsed; both failures end with the status
    // kept in the parser.
    if (!ParseArgs(parser, arguments, a) || !TakeQualityOption(parser, a.quality))
        return parser.status();
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return kExitFailed;
    SRestorePlan plan;
    QString error;
    plan.readBack = a.readBack;
    {
        // The block ends this progress line's life before the plan is printed and before the
        // restore starts a line of its own.
        CCliProgress line(false);
        if (!PlanSongRestore(session.Songs(), session.Port(), a.dir, a.exact, plan, error,
                             JobProgress(line)))
        {
            line.clear();
            CliError(error);
            // The planner only returns false, so the stop request tells an interruption from a
            // failure.
            return StopRequested() ? kExitStopped : kExitFailed;
        }
    }
    // Set again because planning had the plan by reference: the restore must run with the option
    // as given, whatever planning left there.
    plan.readBack = a.readBack;
    const unsigned changes = plan.count(RestoreAction::Write) + plan.count(RestoreAction::Empty);
    // The labels come back too, also where the pedal holds every song already.
    const unsigned labels = plan.labelsToRestore(session.Songs());
    // Also entered with --yes when no song changes. With 0 changes and 2 labels the plan is
    // printed and, given --yes, the run goes on to restore the labels; with 3 changes and --yes
    // the block is skipped.
    if (changes == 0 || !a.yes)
    {
        PrintLines(plan.describe());
        if (labels > 0)
            CliPrint(QCoreApplication::translate("CliBackup", "Labels to restore: %1").arg(labels));
        // Nothing to do is a success, with or without --yes.
        if (changes == 0 && labels == 0)
            return kExitOk;
        // Something would change, a song or just a label, but was not confirmed: the status
        // differs from success so that a script notices.
        if (!a.yes)
        {
            CliError(
                QCoreApplication::translate("CliBackup", "Nothing was changed; --yes restores"));
            return kExitDeclined;
        }
    }
    CCliProgress line(false);
    const SRestoreReport report =
        RunSongRestore(session.Songs(), session.Port(), plan, JobProgress(line), a.quality);
    line.clear();
    if (report.ok())
    {
        CliNote(report.summary());
        return kExitOk;
    }
    CliError(report.summary());
    // A failed slot outweighs a stop: kExitStopped is given only when the run was interrupted and
    // no slot had failed before.
    return report.stopped && report.failed.empty() ? kExitStopped : kExitFailed;
}

int RunVerify(CPedal &pedal, const QStringList &args)
{
    SBackupArgs a;
    CCliArgs parser("verify", "DIR");
    parser.flag("json",
                QT_TRANSLATE_NOOP("CliArgs", "print a JSON object instead: equal, differences"));
    parser.flag("quick",
                QT_TRANSLATE_NOOP("CliArgs", "confirm each slot by its record and the pedal's "
                                             "block checksums instead of reading it"));
    if (!ParseArgs(parser, args, a))
        return parser.status();
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return kExitFailed;
    QStringList differences;
    QString error;
    CCliProgress line(false);
    // True means that the comparison was completed, not that the two are equal; the result is in
    // `differences`.
    const bool ok = VerifySongBackup(session.Songs(), session.Port(), a.dir, differences, error,
                                     JobProgress(line), a.quick);
    line.clear();
    if (!ok)
    {
        CliError(error);
        return kExitFailed;
    }
    // The object is printed for equal and unequal alike, but not when the comparison itself
    // failed: then there is only the error. The exit status follows the same rule as without
    // --json.
    if (a.json)
    {
        CliPrintJson(QJsonObject{{"equal", differences.isEmpty()},
                                 {"differences", QJsonArray::fromStringList(differences)}});
        return differences.isEmpty() ? kExitOk : kExitFailed;
    }
    if (differences.isEmpty())
    {
        CliNote(
            QCoreApplication::translate("CliBackup", "The pedal holds the songs of the backup"));
        return kExitOk;
    }
    PrintLines(differences);
    // Differences end with the same status as a comparison that could not be completed; the output
    // tells them apart.
    return kExitFailed;
}
} // namespace

// The usage text repeats what usageLine() builds from the declarations in RunBackup(), so a new
// option has to be added in both places. The summary is marked with the context "CliVerbs", under
// which helpText() translates it.
PENDREL_CLI_VERB(
    "backup", "backup DIR [--yes] [--full]",
    QT_TRANSLATE_NOOP(
        "CliVerbs", "Copies every song into folder DIR (created), one native WAV file per song and "
                    "pendrel-backup.json; a folder holding a backup is replaced only with --yes. "
                    "A backup of this pedal is brought up to date: slots the pedal confirms "
                    "unchanged keep their files; --full reads every song again."),
    RunBackup);
// The quality part is joined on as an adjacent string literal, so the macro must expand to one. It
// stands last, as AddQualityOption() comes after the flags in RunRestore().
PENDREL_CLI_VERB(
    "restore", "restore DIR [--yes] [--exact] [--read-back] " PENDREL_CLI_QUALITY_USAGE,
    QT_TRANSLATE_NOOP(
        "CliVerbs", "Puts the songs of the backup in DIR back onto the pedal after checking all of "
                    "it; without --yes prints what would change. Slots empty in the backup keep "
                    "their songs unless --exact. Each song written is checked by the pedal's "
                    "checksum of each of its blocks; --read-back reads it back whole instead, "
                    "the only check that sees two bytes of a block that traded places."),
    RunRestore);
// Name, argument and options match those RunVerify() declares, in the same order.
PENDREL_CLI_VERB(
    "verify", "verify DIR [--json] [--quick]",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Compares the pedal with the backup in DIR and prints the slots that differ; "
                      "exit status 0 when equal. --quick confirms each slot by its record and the "
                      "pedal's checksums over its blocks and over ranges drawn at random, computed "
                      "from the backup's files, instead of reading it (bytes moved only a short "
                      "way within a block can pass)."),
    RunVerify);
