// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "library/SongManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryFile;

// The songs of the pedal as the computer has seen them: every song read from or written to
// a slot is kept once in the data folder's "library", as the pedal's own bytes, with what
// ties it to the slot (model, the pedal's identity, slot, the slot's record, the pedal's sum
// of each data block), its SHA-256, a label of the user's and waveform peaks. Whether such an
// entry still stands for the slot is decided by the song layer (songs/KnownSongs.h); this
// store only keeps the files. Labels and peaks are kept even when the songs themselves are
// not (KeepSongLibrary off, or evicted by the size limit).

extern const char kKeepSongLibraryKey[]; // "/Config/KeepSongLibrary", default on
extern const char kLibraryMaxMiBKey[];   // "/Config/LibraryMaxMiB", default 4096
bool SongLibraryEnabled();
void SetSongLibraryEnabled(bool on);
qint64 SongLibraryMaxBytesFromSettings();

// Which recording an entry is: a slot of one pedal, holding one record. The pedal's firmware
// version is not part of it, since an update leaves the songs as they are.
struct SSongKey
{
    quint32 modelId = 0;
    quint32 identity3 = 0;
    unsigned slot = 0; // from 0
    QByteArray record; // the slot's record bytes as they lie in flash
    bool valid() const { return !record.isEmpty(); }
    // The entry's file name stem: hex, derived from every field.
    QString id() const;
    bool sameSlot(const SSongKey &other) const
    {
        return modelId == other.modelId && identity3 == other.identity3 && slot == other.slot;
    }
};

// Waveform peaks: per column the lowest and highest sample, scaled to 16 bits.
struct SSongPeaks
{
    QVector<qint16> min, max;
    bool isEmpty() const { return min.isEmpty(); }
    int columns() const { return min.size(); }
};

// Builds peaks from a song's bytes as they go by: `frames` frames of `channels` samples of
// `bytesPerSample` little-endian signed bytes, in any pieces.
class CPeakBuilder
{
public:
    static constexpr int kColumns = 256;
    CPeakBuilder(unsigned channels, unsigned bytesPerSample, quint64 frames,
                 int columns = kColumns);
    void add(const quint8 *data, qint64 length);
    // The peaks of what was added (columns not reached stay 0).
    SSongPeaks peaks() const { return m_peaks; }

private:
    void takeSample(qint16 value);

    unsigned m_nChannels, m_nBytes;
    quint64 m_nFrames;
    quint64 m_nSample = 0; // samples taken so far
    std::vector<quint8> m_carry;
    SSongPeaks m_peaks;
    std::vector<bool> m_touched;
};

struct SLibraryEntry
{
    SSongKey key;
    quint32 firmwareVersion = 0;
    qint64 length = 0;       // the song's bytes as the pedal holds them
    QVector<SBlockSum> sums; // every data block of the song
    QByteArray sha256;       // lower-case hex of the kept bytes; empty: not kept
    QString label;
    SSongPeaks peaks;
    QDateTime used; // last read or written (UTC): the size limit goes by it

    bool holdsSong() const { return !sha256.isEmpty(); }
};

class CSongLibrary
{
public:
    // `dir` empty: the data folder's "library".
    explicit CSongLibrary(const QString &dir = QString());
    ~CSongLibrary();

    const QString &dir() const { return m_strDir; }

    // The entry of `key`; false when there is none.
    bool find(const SSongKey &key, SLibraryEntry &entry) const;
    // The entry of `key`, or a new one that names only the key.
    SLibraryEntry entryOrNew(const SSongKey &key) const;
    // Any entry of the same slot of the same pedal (for a label whose record moved on).
    QList<SLibraryEntry> entriesOfSlot(const SSongKey &key) const;
    QList<SLibraryEntry> entries() const;

    // Writes `entry`'s description (a small file written whole or not at all).
    bool save(const SLibraryEntry &entry);
    // Sets (empty text: clears) the label of `key`, making an entry without a song when
    // there is none.
    bool setLabel(const SSongKey &key, const QString &label);
    // Keeps peaks for `key` (no song needed).
    bool setPeaks(const SSongKey &key, const SSongPeaks &peaks);
    // Marks the entry used now (for the size limit).
    void touch(SLibraryEntry &entry);

    // Checks the kept bytes against their SHA-256 and length, a piece at a time. A damaged
    // or missing file loses its song (the entry keeps label and peaks): false then.
    bool checkSong(SLibraryEntry &entry);
    // Hands the kept bytes to `sink` in pieces after checkSong (skipped when the caller
    // `checked` just now); false when the song is not (or no longer) kept or the sink refused.
    bool readSong(SLibraryEntry &entry, const std::function<bool(const char *, qint64)> &sink,
                  bool checked = false);
    QString songPath(const SSongKey &key) const;
    // Forgets the kept bytes of a damaged entry (label and peaks stay).
    void dropSong(SLibraryEntry &entry);

    // Takes a song's bytes as they pass to or from the pedal: written under a temporary name
    // (every write checked), renamed into place by commit() once whole. Destroyed without
    // commit(), it leaves nothing.
    class CWriter
    {
    public:
        ~CWriter();
        void add(const quint8 *data, qint64 length);
        // Keeps the song for `entry` (its key, sums and length are the caller's; peaks, SHA-256
        // and date are filled in here); a label of an earlier entry of the same record stays.
        // Entries of other records of the same slot go: the slot holds another song now.
        bool commit(SLibraryEntry entry);
        qint64 taken() const { return m_nTaken; }

    private:
        friend class CSongLibrary;
        CWriter(CSongLibrary &library, unsigned channels, unsigned bytesPerSample, quint64 frames,
                bool keepBytes);
        CSongLibrary &m_library;
        std::unique_ptr<QTemporaryFile> m_file;
        CPeakBuilder m_peaks;
        struct SHash;
        std::unique_ptr<SHash> m_hash;
        qint64 m_nTaken = 0;
        bool m_bFailed = false;
    };
    // A writer for a song of `frames` frames in the given sample format; its key is given
    // at commit (a write learns its record only at the end).
    std::unique_ptr<CWriter> begin(unsigned channels, unsigned bytesPerSample, quint64 frames);

    // Removes songs beyond the size limit, least recently used first (their labels and peaks
    // stay), and song files no description names. Returns how many songs went.
    int prune();
    qint64 totalBytes() const;

    // Whether songs are kept and used: the setting (read each time, so the menu's switch
    // holds at once) unless a test or caller sets it here. Off, labels and peaks are still kept.
    std::optional<bool> m_keepSongs;
    bool keepsSongs() const { return m_keepSongs ? *m_keepSongs : SongLibraryEnabled(); }
    qint64 m_nMaxBytes = SongLibraryMaxBytesFromSettings();
    // The time now (UTC); tests set their own clock.
    std::function<QDateTime()> m_clock;

private:
    QDateTime now() const;
    QString entryPath(const SSongKey &key) const;
    bool remove(const SSongKey &key);

    QString m_strDir;
};

// The library the window and pendrel-cli use (the data folder's), made on first use.
CSongLibrary &DefaultSongLibrary();
