#pragma once

#include "base/Prompts.h"
#include "songs/HighQualityConverter.h"

#include <QString>
#include <QtGlobal>

class CLooperSongList;
class CWave;
class QObject;
class QSaveFile;

// The steps of the song commands, without the window: the window's slots and pendrel-cli
// both drive them. Results are SongResult codes plus the two below. Progress events go to
// `progressReceiver` (may be null) through the song stores.

// Export: the WAV file could not be written (a message named the file).
constexpr int kSongFileFailed = -1;
// Import: the WAV file could not be used (a message said why); the pedal was not touched.
constexpr int kSongNotImported = -2;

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

// The name the export proposes for slot `slot` (from 0): "./Song 001", after the stored
// folder when there is one.
QString ProposedExportName(const QString &storedDir, int slot);

SPromptQuestion OverwriteQuestion(const QString &rowText);
SPromptQuestion DeleteQuestion(const QString &rowText);

// Opens the export's target. Nothing appears on disk until the export commits, so a failed
// export leaves an existing file as it was. Shows the usual message when it cannot open.
bool OpenExportFile(const QString &path, QSaveFile &file);

// Reads slot `slot` from the pedal and writes it to `file` (opened by OpenExportFile) as a
// 48000 Hz 24-bit WAV file with the pedal's channels, converted at `quality`, or, with
// `native`, in the pedal's own format without conversion. Commits the file only on success.
// `clipped` (may be null) receives the samples a high-quality conversion clipped.
int ExportSongToFile(CLooperSongList &songs, quint32 modelId, unsigned slot, QSaveFile &file,
                     QObject *progressReceiver, bool native = false,
                     ConversionQuality quality = ConversionQuality::Standard,
                     quint64 *clipped = nullptr);

// False, after "Wave file '...' does not exist", when there is no file at `path`.
bool ImportFileExists(const QString &path);

// Loads the audio file `path` (WAV, FLAC, AIFF, MP3, Ogg, ...) into `wave`, converts it to
// the pedal's format at `quality` and writes it into slot `slot`. kSongNotImported when the
// file cannot be read, holds no sound or cannot be converted; the pedal is then left alone
// and `wave` is never written. `clipped` (may be null) receives the samples clipped.
int ImportSongFromFile(CLooperSongList &songs, quint32 modelId, unsigned slot, CWave &wave,
                       const QString &path, QObject *progressReceiver,
                       ConversionQuality quality = ConversionQuality::Standard,
                       quint64 *clipped = nullptr);

// Erases slot `slot` and loads that slot again.
int DeleteSongSlot(CLooperSongList &songs, unsigned slot);
