// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli label: names a song. The pedal stores no names: the label is kept on the
// computer, tied to the recording in the slot (a slot recorded anew shows none).
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>

namespace
{
// Sets or clears the label of one song slot. The arguments are checked before the songs are
// opened, so a malformed slot number fails without a pedal. The slot must then exist and hold a
// song before the label is stored, and the closing note repeats the row text with the new label. A
// bad slot number ends with the usage status, an empty slot or a failed store with the failure
// status.
int RunLabel(CPedal &pedal, const QStringList &args)
{
    CCliArgs parser("label", "SLOT [TEXT]");
    if (!parser.parse(args, 1, 2))
        return parser.status();
    const QStringList positional = parser.positional();
    bool ok = false;
    const uint number = positional.first().toUInt(&ok);
    // Zero is refused here because the subtraction below would wrap it to the largest unsigned
    // value; slot "1" becomes index 0.
    if (!ok || number == 0)
        return parser.fail();
    const unsigned slot = number - 1;
    // A TEXT made only of spaces trims to nothing and so clears the label, just as leaving it out
    // does.
    const QString text = positional.size() == 2 ? positional[1].trimmed() : QString();
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return kExitFailed;
    if (!session.CheckSlot(slot))
        return kExitUsage;
    CLooperSongList &songs = session.Songs();
    if (!session.HasSong(slot))
    {
        CliError(QCoreApplication::translate("CliLabel", "'%1' holds no song to label")
                     .arg(SongRowText(songs, slot)));
        return kExitFailed;
    }
    if (!SetSlotLabel(songs, slot, text))
    {
        CliError(QCoreApplication::translate("CliLabel", "The label of '%1' could not be kept")
                     .arg(SongRowText(songs, slot)));
        return kExitFailed;
    }
    // Control characters are escaped for the terminal only; the stored label got the text as
    // typed, trimmed. The two-argument arg() fills both places in one pass, so a "%2" inside the
    // row text is left alone.
    CliNote(text.isEmpty()
                ? QCoreApplication::translate("CliLabel", "The label of '%1' was cleared")
                      .arg(SongRowText(songs, slot))
                : QCoreApplication::translate("CliLabel", "'%1' is labelled '%2'")
                      .arg(SongRowText(songs, slot), EscapeControlChars(text)));
    return kExitOk;
}
} // namespace

PENDREL_CLI_VERB("label", "label SLOT [TEXT]",
                 QT_TRANSLATE_NOOP("CliVerbs",
                                   "Gives song SLOT the label TEXT, kept on this computer with the "
                                   "recording; without TEXT clears it. The label goes into backups "
                                   "and safety copies."),
                 RunLabel);
