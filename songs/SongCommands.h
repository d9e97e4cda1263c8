// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/HighQualityConverter.h"
#include "base/Progress.h"
#include "base/Prompts.h"
#include "songs/CLooperSongBase.h"
#include "songs/SongJournal.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

class CLooperSongList;
struct SSongFlashLayout;
class CSafetyCopies;
struct SSafetyCopy;
class CWave;
class QFileDevice;
class QSaveFile;

// The steps of the song commands, without the window: the window's slots and pendrel-cli
// both drive them. Results are SongResult codes plus the two below. `progress` hears the
// song stores' steps (may be empty).

// Export: the WAV file could not be written (a message named the file).
constexpr int kSongFileFailed = -1;
// Import: the WAV file could not be used (a message said why); the pedal was not touched.
constexpr int kSongNotImported = -2;
// Import and delete: the song about to be replaced could not be copied into the trash; the
// message said so and the pedal was not touched.
constexpr int kSongNotCopied = -3;

// The import dialog's file types: every audio format the import reads, then all files.
extern const char kImportFileFilter[];
// Whether a file's name says it is one of the audio formats the import reads (for drops).
bool IsImportableAudioName(const QString &path);

// The text the user sees for a result: "Successful !", "Read data failed!", ...
QString SongResultText(int code);
// The same, saying how many samples clipped in a high-quality conversion that succeeded:
// "Successful ! 12 samples were clipped at full scale."
QString SongResultText(int code, quint64 clipped);

// The song list's text of a slot: "Song 001 -- (1.00  MB)" or "Song 001 -- (Empty)".
QString SongRowText(CLooperSongList &songs, unsigned slot);

// How long slot `slot`'s song plays, from its record alone: "m:ss.s" ("3:05.2"); empty when
// the slot holds no song.
QString SongLengthText(CLooperSongList &songs, unsigned slot);
// The same for `seconds`.
QString SongLengthText(double seconds);

// The name the export proposes for slot `slot` (from 0) of a pedal of `modelId`:
// "TEMPO BOX Song 002.wav", in the stored folder when there is one. The model's name keeps
// the files of two pedals apart in one folder.
QString ProposedExportName(const QString &storedDir, quint32 modelId, int slot);
// The save dialog's file type of a WAV export.
extern const char kExportFileFilter[];

SPromptQuestion OverwriteQuestion(const QString &rowText);
SPromptQuestion DeleteQuestion(const QString &rowText);
// "'<path>' already exists. Replace it?", default No: an export onto a file that is there.
SPromptQuestion ReplaceFileQuestion(const QString &path);
// Whether an export to `path` would replace a regular file there (the question above).
bool ExportWouldReplace(const QString &path);

// Hands slot `slot`'s song to `sink` as read_song_to does, from the song library when the
// pedal confirms the library's copy (KnownSongs.h), else read from the pedal. `fromLibrary`
// (may be null) says which. The library's file is checked against its SHA-256 as it goes:
// when it fails, after bytes were handed on, the entry is dropped and kLibraryCopyDamaged
// returned; the caller starts again (and then reads the pedal).
constexpr int kLibraryCopyDamaged = -4;
int ReadSongFromLibraryOrPedal(CLooperSongList &songs, unsigned slot, const SongSink &sink,
                               const ProgressFn &progress, bool *fromLibrary = nullptr);

// Opens the export's target. Nothing appears on disk until the export commits, so a failed
// export leaves an existing file as it was. Shows the usual message when it cannot open.
// A device, a named pipe or a folder at `path` is refused (after NotRegularTargetText).
bool OpenExportFile(const QString &path, QSaveFile &file);
// "'<path>' is not a regular file (a device, a named pipe or a folder); nothing was ..."
QString NotRegularTargetText(const QString &path);

// Reads slot `slot` from the pedal and writes it to `file` (a QSaveFile opened by
// OpenExportFile, or a scratch file of the program's own, CreateOwnFile) as a 48000 Hz
// 24-bit WAV file with the pedal's channels, converted at `quality`, or, with `native`, in
// the pedal's own format without conversion. Commits (FinishChecked) only on success.
// `clipped` (may be null) receives the samples a high-quality conversion clipped.
// A song the pedal confirms the song library holds is taken from there unless not
// `fromLibrary` (a full backup reads every song).
int ExportSongToFile(CLooperSongList &songs, quint32 modelId, unsigned slot, QFileDevice &file,
                     const ProgressFn &progress, bool native = false,
                     ConversionQuality quality = ConversionQuality::Standard,
                     quint64 *clipped = nullptr, bool fromLibrary = true);

// False, after "Wave file '...' does not exist", when there is no file at `path`.
bool ImportFileExists(const QString &path);

// Loads the audio file `path` (WAV, FLAC, AIFF, MP3, Ogg, ...) into `wave`, converts it to
// the pedal's format at `quality` and writes it into slot `slot`. kSongNotImported when the
// file cannot be read, holds no sound or cannot be converted; the pedal is then left alone
// and `wave` is never written. `clipped` (may be null) receives the samples clipped.
int ImportSongFromFile(CLooperSongList &songs, quint32 modelId, unsigned slot, CWave &wave,
                       const QString &path, const ProgressFn &progress,
                       ConversionQuality quality = ConversionQuality::Standard,
                       quint64 *clipped = nullptr);

// What a connection finds to mend, after a reload: an import or delete that was cut off
// (its journal matches this pedal) and slots whose FAT block the pedal cannot read.
struct SSongRepairs
{
    bool interrupted = false; // `journal` applies: finish it
    bool foreign = false;     // a journal waits that does not match this pedal
    SSongJournal journal;
    std::vector<unsigned> damaged; // slots to repair (without the journal's)
    bool empty() const { return !interrupted && damaged.empty(); }
};
// Looks; discards a journal whose change is complete or that the slot has moved on from.
// False when the pedal did not answer.
bool FindSongRepairs(CLooperSongList &songs, SSongRepairs &repairs);
// "The last import into Song 002 was interrupted. Finish it now?", default Yes.
SPromptQuestion FinishQuestion(const SSongJournal &journal);
// "Song 005 on the pedal is damaged. Repair it now? ...", default Yes.
SPromptQuestion RepairQuestion(unsigned slot);
// Finishes the journal's change, or repairs slot `slot`, and reloads the stores.
int FinishInterrupted(CLooperSongList &songs, const SSongJournal &journal);
int RepairDamagedSlot(CLooperSongList &songs, unsigned slot);

// The longest song a slot of `layout` takes, in whole seconds.
unsigned SlotCapacitySeconds(const SSongFlashLayout &layout);
// Whether the audio file `path`, converted to the pedal's format, fits one slot, judged from
// its header alone; false after "File too large! The slot takes at most N seconds."
bool FitsSlot(const QString &path, const SSongFlashLayout &layout);

// Reloads the stores unless this command has (the pedal may have changed), keeps a copy of
// the slot's song, erases the slot (a damaged one too) and loads that slot again.
int DeleteSongSlot(CLooperSongList &songs, unsigned slot,
                   const ProgressFn &progress = ProgressFn());

// Carries out `write` (of `length` bytes as slot `slot`'s song, with the progress it is to
// report to) after keeping a copy of the song it replaces. Every way of putting a song into
// a slot (import, restore, putting a copy back) goes through here.
int WriteAfterSafetyCopy(CLooperSongList &songs, unsigned slot, unsigned length,
                         const ProgressFn &progress,
                         const std::function<int(const ProgressFn &)> &write);

// How the import and delete paths keep their safety copies. The window and pendrel-cli set
// the sinks once at start; tests put the trash where they like and inject faults.
struct SSafetyCopyHooks
{
    // Set: overrides the setting (pendrel-cli --no-safety-copy).
    std::optional<bool> keep;
    // Empty: the data folder's trash.
    QString trashDir;
    // Runs on the store before each copy (a test's clock, disk or write fault).
    std::function<void(CSafetyCopies &)> configure;
    // "Keeping a copy..." while the copy runs, then an empty text.
    std::function<void(const QString &phase)> phase;
    // The one-time note that copies make the command take longer.
    std::function<void(const QString &text)> notice;
};
// The program's default hooks, which main() hands to its pedal object; code below main()
// uses the song list's (CLooperSongList::safety_copies).
SSafetyCopyHooks &SafetyCopyHooks();
// Whether the writes and deletes through `songs` keep safety copies: the hooks' override,
// else the setting.
bool SafetyCopiesOn(const CLooperSongList &songs);

// "Keeping a copy..."
extern const char kKeepingCopyPhase[];
// The one-time note: copies make the command take as long as an export.
QString SafetyCopyNotice();
// "Could not keep a copy of '<row>'; nothing was changed."
QString SafetyCopyFailedText(const QString &rowText);

// Keeps a copy of slot `slot`'s song in the trash when copies are on and the slot holds a
// song. Progress runs from 0 to the song's size of `commandTotal` (the song's size when 0).
// SR_OK when there was nothing to copy or the copy is kept, SR_STOPPED when a stop was asked
// for meanwhile; kSongNotCopied after the message otherwise. A damaged slot shows no song,
// so it is never held back for want of a copy.
int KeepSafetyCopy(CLooperSongList &songs, unsigned slot, const ProgressFn &progress,
                   qint64 commandTotal = 0);

// Puts a safety copy back into slot `slot` through the import path (so the song it replaces
// is copied first). The copy is checked first (length, SHA-256): a damaged one gives
// kSongNotImported after a message naming it.
int PutBackSafetyCopy(CLooperSongList &songs, quint32 modelId, const SSafetyCopy &copy,
                      unsigned slot, CWave &wave, const ProgressFn &progress);
// Saves a safety copy as a WAV file at 48000 Hz (converted at `quality`), or with `native`
// as the copy's own file. The target appears only when complete. False after a message.
bool SaveSafetyCopy(const SSafetyCopy &copy, const QString &path, bool native,
                    ConversionQuality quality = ConversionQuality::Standard);
