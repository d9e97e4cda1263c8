// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "cli/CliSession.h"

#include "cli/CliOutput.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "pedal/CPedal.h"
#include "songs/CLooperSongList.h"
#include "songs/SongJournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace
{
// Finds the pedal, loads its song list and closes the link again when the session object goes. The
// calls build on each other: OpenSongs runs Connect, which runs Scan, and each stops at the first
// failure after showing a message. CheckSlot, HasSong and NoteJournal use m_songs, which is null
// until OpenSongs sets it. The port name is shared by the whole process and read at each scan.
// This key stores which foreign journal the user was already told about, so the note is not
// repeated by every command.
const char kForeignJournalNotedKey[] = "/Config/ForeignJournalNoted";
} // namespace

namespace
{
QString g_portName;
} // namespace

void SetCliPortName(const QString &name)
{
    // Takes effect at the next Scan(), so it has to be set before a session connects.
    g_portName = name;
}

QString CliPortName()
{
    return g_portName;
}

CCliSession::CCliSession(CPedal &pedal) : m_pedal(pedal), m_port(&pedal.port()), m_songs(nullptr) {}

CCliSession::~CCliSession()
{
    // OpenSongs sets m_songs before it tries reload(), so a load that failed is cleared here too.
    // The list belongs to the pedal, which outlives the session.
    if (m_songs)
    {
        // Its stores talk over the link: they go first.
        m_songs->set_trusted(false);
        m_songs->create_songs(NoSongStore, 0);
    }
    m_port->close();
}

CUSBPort &CCliSession::Port()
{
    return *m_port;
}

const CUSBPort &CCliSession::Port() const
{
    return *m_port;
}

CLooperSongList &CCliSession::Songs()
{
    // Taken from the pedal and not from m_songs, so the reference is valid before OpenSongs() as
    // well, though the list is not loaded by then.
    return m_pedal.songs();
}

bool CCliSession::Scan()
{
    const SScanResult scan = ScanPortsForPedal(*m_port, nullptr, g_portName);
    // The window puts this in its status line; here stderr is the place.
    if (scan.outcome == ScanOutcome::NoMidiService)
        ShowMessage(scan.serviceError);
    // Kept on failure too: Connect() picks its message by it.
    m_strInUse = scan.inUse;
    m_strPortName = scan.portName;
    // The link's mode decides, not the scan's outcome: a port found in another mode is no success.
    return m_port->mode() == PortPacket;
}

bool CCliSession::Connect()
{
    if (Scan())
        return true;
    // A pedal driven by another Pendrel program is there, but not ours to touch.
    if (!m_strInUse.isEmpty())
        ShowMessage(m_strInUse);
    else if (!g_portName.isEmpty())
        ShowMessage(QCoreApplication::translate("CliSession",
                                                "No pedal answers on the MIDI port '%1'; "
                                                "'pendrel-cli ports' lists the pedals")
                        .arg(g_portName));
    else
        ShowMessage(QCoreApplication::translate("CliSession", "No device connected !"));
    return false;
}

bool CCliSession::OpenSongs(bool repairing)
{
    if (!Connect())
        return false;
    const SDeviceModel *model = find_device_model(m_port->identity().modelId);
    // Tested before the plain refusal below, or a pedal whose identity reply was bad would be
    // reported as one that keeps no songs.
    if (!ModelKeepsSongs(model) && m_port->identity_failed())
    {
        ShowMessage(QCoreApplication::translate("Cli", "The pedal's reply to the identity query "
                                                       "was bad, twice: its model is not known. "
                                                       "Unplug it, plug it in again and retry."));
        return false;
    }
    if (!ModelKeepsSongs(model))
    {
        ShowMessage(
            QCoreApplication::translate("CliSession", "The connected pedal keeps no songs."));
        return false;
    }
    // Every song read or written goes into the pedal's library, with its label and peaks.
    m_songs = &m_pedal.songs();
    if (m_songs->reload() != SR_OK)
    {
        ShowMessage(QCoreApplication::translate("CliSession", "Load song info failed !"));
        return false;
    }
    // A verb runs straight after this load: its import or delete need not look again.
    m_songs->set_trusted(true);
    if (!repairing)
        NoteJournal();
    // Damage is noted but does not fail the opening, so the verb can still work on the other
    // slots.
    for (unsigned slot : m_songs->slots_needing_repair())
        CliNote(QString::asprintf(
            qUtf8Printable(QCoreApplication::translate(
                "CliSession", "Song %.3u on the pedal is damaged. Run 'pendrel-cli repair' "
                              "to repair it.")),
            slot + 1));
    return true;
}

void CCliSession::NoteJournal(bool repairing)
{
    SSongJournal journal;
    QString error;
    // Read() fails in two ways: with an empty error there is nothing to say, otherwise its text is
    // passed on as the note.
    if (!SongJournal::Read(journal, error))
    {
        if (!error.isEmpty())
            NoteForeignJournal(error, repairing);
        return;
    }
    // The model alone is not enough, since two pedals may be of the same model; the journal must
    // also fit the songs loaded from this one.
    if (journal.modelId == m_port->identity().modelId && m_songs->journal_fits(journal))
    {
        if (!repairing)
            CliNote(QCoreApplication::translate("CliSession",
                                                "%1 Run 'pendrel-cli repair' to finish it.")
                        .arg(SongJournal::Describe(journal)));
        return;
    }
    // Null for a model the table does not know; the text then gives its number, as in "model 7".
    const SDeviceModel *model = find_device_model(journal.modelId);
    const QString what =
        journal.modelId != m_port->identity().modelId
            ? QCoreApplication::translate("Cli", "The journal '%1' is of a change on another "
                                                 "pedal (%2), not this one: %3")
                  .arg(QDir::toNativeSeparators(SongJournal::Path()),
                       model ? EscapeControlChars(QString::fromLatin1(model->name))
                             : QCoreApplication::translate("CliSession", "model %1")
                                   .arg(journal.modelId),
                       SongJournal::Describe(journal))
            : QCoreApplication::translate("Cli", "The journal '%1' does not fit this pedal.")
                  .arg(QDir::toNativeSeparators(SongJournal::Path()));
    NoteForeignJournal(what, repairing);
}

void CCliSession::NoteForeignJournal(const QString &what, bool repairing)
{
    // Said once per journal, and always by repair: it is kept for the pedal it belongs to.
    const QString stamp = QFileInfo(SongJournal::Path()).lastModified().toString(Qt::ISODateWithMs);
    // The stamp is the journal's modification time to the millisecond, so a journal written anew
    // is noted again. A repair run neither reads nor stores it and so does not silence the note
    // for later commands.
    if (!repairing && ReadConfig(kForeignJournalNotedKey) == stamp)
        return;
    if (!repairing)
        WriteConfig(kForeignJournalNotedKey, stamp);
    CliNote(what + " " +
            QCoreApplication::translate("Cli", "It was left as it is; connect that pedal and run "
                                               "'pendrel-cli repair', or remove it with "
                                               "'pendrel-cli repair --discard'."));
}

bool CCliSession::CheckSlot(unsigned slot) const
{
    const unsigned count = m_songs->count();
    // Slots run from 0 to count - 1: with 30 slots, 29 passes and 30 is refused as "Slot 31".
    if (slot < count)
        return true;
    ShowMessage(
        QCoreApplication::translate("CliSession", "Slot %1 does not exist: this pedal has %2 %3")
            .arg(slot + 1)
            .arg(count)
            .arg(count == 1 ? QCoreApplication::translate("CliSession", "slot")
                            : QCoreApplication::translate("CliSession", "slots")));
    return false;
}

bool CCliSession::HasSong(unsigned slot) const
{
    CLooperSongBase *store = m_songs->song(slot);
    // A slot without a store counts as empty. Damage is not told apart here; callers that care ask
    // is_damaged() too.
    return store && store->has_song();
}
