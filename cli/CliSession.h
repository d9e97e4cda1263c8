// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QString>

#include <memory>

class CLooperSongList;
class CPedal;
class CUSBPort;

// --port NAME (or PENDREL_PORT): the MIDI port pair the session looks at alone; empty for
// the first pedal that answers.
void SetCliPortName(const QString &name);
QString CliPortName();

// The opening the device verbs share: the pedal found as the window finds it, and for the
// song verbs its song list loaded. What goes wrong is shown through ShowMessage with the
// window's text; the link is closed when the session ends.
class CCliSession
{
public:
    // A session on `pedal` (not owned; main() built it).
    explicit CCliSession(CPedal &pedal);
    ~CCliSession();
    CCliSession(const CCliSession &) = delete;
    CCliSession &operator=(const CCliSession &) = delete;

    // Scans the MIDI ports for the pedal; true when one answers in packet mode.
    bool Scan();
    // Scan(), with "No device connected !" shown when no pedal answers.
    bool Connect();
    // Connect(), then a model that keeps songs and its song list loaded. Notes a journal
    // waiting to be finished (`repairing`: the repair verb, which says it itself).
    bool OpenSongs(bool repairing = false);
    // What the journal on disk is to this pedal: one to finish (said unless `repairing`), or
    // another pedal's or a damaged one (said once per journal, and always by repair).
    void NoteJournal(bool repairing = false);

    // Whether the pedal has slot `slot` (from 0); prints "Slot 31 does not exist: this pedal
    // has 30 slots" when not. Needs OpenSongs().
    bool CheckSlot(unsigned slot) const;
    // Whether `slot` (from 0) holds a song; needs OpenSongs().
    bool HasSong(unsigned slot) const;

    CUSBPort &Port();
    const CUSBPort &Port() const;
    CLooperSongList &Songs();
    // The MIDI port pair the pedal answers on, after a successful Scan().
    const QString &PortName() const { return m_strPortName; }

private:
    void NoteForeignJournal(const QString &what, bool repairing);

    CPedal &m_pedal;
    CUSBPort *m_port;         // the pedal's link
    CLooperSongList *m_songs; // the pedal's song list, once OpenSongs() loaded it
    QString m_strInUse;       // the last scan's in-use message, or empty
    QString m_strPortName;
};
