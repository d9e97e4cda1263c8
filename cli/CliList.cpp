// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli list: the rows of the song list, exactly as the window shows them.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"

#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "songs/CLooperSongBase.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace
{
// Opens the pedal's songs and prints one entry per slot, empty slots included. The plain form
// prints the row text, to which --long adds length and label. The JSON form works out frames and
// seconds itself, from the stored byte size and the sample layout of the connected model. When
// --json is given, --long has no effect.
int RunList(CPedal &pedal, const QStringList &args)
{
    CCliArgs a("list", "");
    a.flag("json", QT_TRANSLATE_NOOP(
                       "CliArgs",
                       "print a JSON array instead, one object a slot: slot, row, bytes, frames, "
                       "seconds, label, damaged"));
    a.flag("long",
           QT_TRANSLATE_NOOP("CliArgs", "add each song's length (m:ss.s) and label after the row "
                                        "text"));
    if (!a.parse(args, 0))
        return a.status();
    CCliSession session(pedal);
    if (!session.OpenSongs())
        return 1;
    CLooperSongList &songs = session.Songs();
    if (!a.isSet("json"))
    {
        for (unsigned i = 0; i < songs.count(); ++i)
        {
            // --long: length from the record and the label after the row text; a column stays
            // empty when there is nothing to show.
            const QString line = a.isSet("long")
                                     ? (SongRowText(songs, i) + "  " + SongLengthText(songs, i) +
                                        "  " + SlotLabel(songs, i))
                                           .trimmed()
                                     : SongRowText(songs, i);
            CliPrint(line);
        }
        return 0;
    }
    // The layout may be null for a model id; frames and seconds are then 0, while the byte size is
    // still reported.
    const SSongFlashLayout *layout = SongLayoutOf(session.Port().identity().modelId);
    QJsonArray rows;
    for (unsigned i = 0; i < songs.count(); ++i)
    {
        CLooperSongBase *store = songs.song(i);
        // A slot without a store object counts as empty; the test also guards the size call below.
        const bool has = store && store->has_song();
        const qint64 bytes = has ? qint64(store->get_song_size()) : 0;
        // Sample frames: one sample of each channel.
        const qint64 frameBytes = layout ? qint64(layout->channels * layout->bitsPerSample / 8) : 0;
        // With 2 channels of 16 bits a frame is 2 * 16 / 8 = 4 bytes, so 176400 bytes are 44100
        // frames, or 1 second at 44100 Hz. The integer division drops an incomplete last frame.
        const qint64 frames = frameBytes > 0 ? bytes / frameBytes : 0;
        // A sample rate of 0 gives 0 seconds instead of a division by zero.
        const double seconds =
            layout && layout->sampleRate ? double(frames) / double(layout->sampleRate) : 0.0;
        // Slots count from 1, as the label verb expects them. Seconds are rounded to milliseconds:
        // 1000 frames at 44100 Hz are 0.02267..., written as 0.023. The damaged flag is read from
        // the store directly, so it does not depend on the slot holding a song.
        rows.append(QJsonObject{
            {"slot", int(i + 1)},
            {"row", SongRowText(songs, i)},
            {"bytes", bytes},
            {"frames", frames},
            {"seconds", std::round(seconds * 1000.0) / 1000.0},
            {"label", SlotLabel(songs, i)},
            {"damaged", store && store->is_damaged()},
        });
    }
    CliPrintJson(rows);
    return 0;
}
} // namespace

// The exit statuses named in this summary are the literal 1 and 0 returned by RunList; keep text
// and code in step.
PENDREL_CLI_VERB(
    "list", "list [--json] [--long]",
    QT_TRANSLATE_NOOP("CliVerbs",
                      "Finds the pedal as info does and prints the rows of the song list as the "
                      "window shows them, one per line; --long adds each song's length (m:ss.s) "
                      "and label after the row text. Exit status 1 when no pedal with songs "
                      "answers or the song information cannot be loaded."),
    RunList);
