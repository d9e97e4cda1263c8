// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/SongCommands.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "base/Sha256.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "library/SafetyCopies.h"
#include "songs/CLooperSongList.h"
#include "songs/KnownSongs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <functional>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Source frames converted at a time: small enough to keep an import's memory flat, large
// enough that the per-block work does not show.
constexpr quint32 kConvertBlockFrames = 16384;

// The pedal's own sample format for a layout.
SWaveFormat PedalFormat(const SSongFlashLayout &layout)
{
    // Callers divide by the nBlockAlign of this result, so ExportSongToFile turns away layouts
    // with no channels or fewer than 8 bits beforehand, and KeepSafetyCopy tests for zero.
    CWave wave;
    wave.SetFormat(quint16(layout.channels), layout.sampleRate, quint16(layout.bitsPerSample));
    return wave.Format();
}

// The export's sink: the pedal's pages go through the converter straight into the file, so
// neither the song nor its converted copy is ever held whole.
class CExportWriter
{
public:
    // The file and the converter are held by reference and must outlive the writer. `frames`
    // counts source frames, not converted ones, and `frameBytes` must not be zero because take()
    // divides by it.
    CExportWriter(QIODevice &file, CConvertStage &converter, quint64 frames, unsigned frameBytes)
        : m_file(file), m_converter(converter), m_nFramesLeft(frames), m_nFrameBytes(frameBytes)
    {
    }

    // Splits each chunk into whole frames and carries the remainder over. With 6-byte frames and
    // 256-byte chunks, the first chunk converts 42 frames (252 bytes) and carries 4 bytes; the
    // second adds 2 bytes to complete that frame, converts 42 more and carries 2. Once the
    // expected frames are used up, further bytes are accepted and dropped, so padding after the
    // song never reaches the file.
    int take(const quint8 *data, unsigned length)
    {
        // Pages hold whole frames; a part frame is kept for the next page all the same.
        while (length > 0 && m_nFramesLeft > 0)
        {
            // Taken in two cases: a frame is already begun and has to be completed first to keep
            // the order of bytes, or too little is left for one whole frame and it has to be
            // stored.
            if (!m_carry.empty() || length < m_nFrameBytes)
            {
                const unsigned need = m_nFrameBytes - unsigned(m_carry.size());
                const unsigned part = std::min(need, length);
                m_carry.insert(m_carry.end(), data, data + part);
                data += part;
                length -= part;
                // The carried frame is pushed before it is cleared, since push() reads straight
                // from m_carry. A frame that is still short stays there for the next call.
                if (m_carry.size() == m_nFrameBytes && !push(m_carry.data(), 1))
                    return kSongFileFailed;
                if (m_carry.size() == m_nFrameBytes)
                    m_carry.clear();
                continue;
            }
            // At least one whole frame is present here, as the branch above took everything
            // shorter. The limit to m_nFramesLeft cuts off what follows the song in its last page.
            const quint64 whole = std::min<quint64>(length / m_nFrameBytes, m_nFramesLeft);
            if (!push(data, quint32(whole)))
                return kSongFileFailed;
            data += whole * m_nFrameBytes;
            length -= unsigned(whole * m_nFrameBytes);
        }
        return SR_OK;
    }

    // To be called once, after the last take(): the converter may still hold frames back, and the
    // data length already written in the header counts them.
    bool finish()
    {
        m_out.clear();
        return m_converter.Finish(m_out) && write(m_out.size());
    }

private:
    // Converts `count` source frames and writes whatever comes out. If the converter itself fails,
    // m_strError stays empty and ExportSongToFile falls back on the file's own error text.
    bool push(const uchar *frames, quint32 count)
    {
        m_nFramesLeft -= count;
        m_out.clear();
        return m_converter.Push(frames, count, m_out) && write(m_out.size());
    }
    bool write(size_t bytes)
    {
        // errno is only meaningful after a failure, so it is cleared first; otherwise an old value
        // could be reported as the reason for this write. Writing zero bytes counts as success,
        // because a push need not yield any output, and a short write counts as failure.
        errno = 0;
        if (bytes == 0 || m_file.write(reinterpret_cast<const char *>(m_out.data()),
                                       qint64(bytes)) == qint64(bytes))
            return true;
        const int err = errno;
        m_strError = err ? QString::fromLocal8Bit(std::strerror(err)) : m_file.errorString();
        return false;
    }

public:
    // Why the last write failed, as the system says it ("No space left on device").
    QString m_strError;

private:
    QIODevice &m_file;
    CConvertStage &m_converter;
    quint64 m_nFramesLeft;
    unsigned m_nFrameBytes;
    // Bytes of a frame split between two calls of take(); always less than one frame when a call
    // has succeeded.
    std::vector<uchar> m_carry;
    std::vector<uchar> m_out;
};

// The import's source: reads the file a block at a time (`read` returns the frames it gave,
// fewer at the end, -1 when reading failed) and hands the converted bytes to the page writer
// as it asks for them.
class CImportReader
{
public:
    using ReadFn = std::function<qint64(uchar *frames, quint32 count)>;

    // `failure` is the complete translated message, because give() shows it itself from inside the
    // pedal write. The converter is held by reference, must already be started and must outlive
    // the reader.
    CImportReader(ReadFn read, unsigned frameBytes, CConvertStage &converter,
                  const QString &failure)
        : m_read(std::move(read)), m_converter(converter), m_strFailure(failure),
          m_in(size_t(kConvertBlockFrames) * frameBytes)
    {
    }

    // Fills the whole buffer or fails; there is no short result. If 4096 bytes are asked for and
    // 1000 are left in m_out, those are copied, refill() runs, and 3096 come from the next block.
    int give(quint8 *buffer, unsigned length)
    {
        while (length > 0)
        {
            // Both values start at 0, so the first call refills as well. A refill that fails here
            // means that the caller still needs bytes the source cannot give.
            if (m_nPos == m_out.size() && !refill())
            {
                ShowMessage(m_strFailure);
                return kSongNotImported;
            }
            const size_t part = std::min<size_t>(length, m_out.size() - m_nPos);
            std::memcpy(buffer, m_out.data() + m_nPos, part);
            buffer += part;
            length -= unsigned(part);
            m_nPos += part;
        }
        return SR_OK;
    }

private:
    // Replaces m_out with the next converted block. It also returns false after the end: the
    // slot's length was worked out from the announced frame count, so being asked for more means
    // that the source ended early.
    bool refill()
    {
        m_out.clear();
        m_nPos = 0;
        if (m_bDone)
            return false;
        const qint64 count = m_read(m_in.data(), kConvertBlockFrames);
        // The sign is tested before the cast, since -1 would turn into 4294967295 frames. A count
        // of 0 is no error: it passes through and ends the source below.
        if (count < 0 || !m_converter.Push(m_in.data(), quint32(count), m_out))
            return false;
        if (count < kConvertBlockFrames)
        {
            // A short block marks the end. The converter's tail goes into the same m_out, behind
            // the last block's output, so the buffer must not be cleared between Push and Finish.
            m_bDone = true;
            if (!m_converter.Finish(m_out))
                return false;
        }
        return !m_out.empty();
    }

    ReadFn m_read;
    CConvertStage &m_converter;
    QString m_strFailure;
    std::vector<uchar> m_in;
    std::vector<uchar> m_out;
    // Index in m_out of the next byte to hand out; everything before it has been given already.
    size_t m_nPos = 0;
    bool m_bDone = false;
};
} // namespace

// Every type IsImportableAudioName takes (a drop takes them too).
const char kImportFileFilter[] =
    QT_TRANSLATE_NOOP("SongCommands", "Audio files (*.wav *.flac *.aif *.aiff *.aifc *.mp3 *.ogg "
                                      "*.oga *.opus *.caf *.w64 *.rf64);;All files (*)");

// Goes by the name alone, without opening the file. Only the part after the last dot counts, in
// either case, so "take.1.WAV" passes and a name without a suffix does not. New entries belong in
// kImportFileFilter too.
bool IsImportableAudioName(const QString &path)
{
    static const QStringList suffixes{"wav", "flac", "aif",  "aiff", "aifc", "mp3",
                                      "ogg", "oga",  "opus", "caf",  "w64",  "rf64"};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

// Turns a result code into text for the user. Some codes share a text (3 and 4, 6 and 8), so the
// code cannot be recovered from it, and codes with no case of their own read "Failed !".
QString SongResultText(int code)
{
    switch (code)
    {
    case 0:
        return QCoreApplication::translate("SongCommands", "Successful !");
    case 1:
        return QCoreApplication::translate("SongCommands", "Device not open !");
    case 2:
        return QCoreApplication::translate("SongCommands", "Device not support !");
    case 3:
    case 4:
        return QCoreApplication::translate("SongCommands", "Read data failed!");
    case 5:
        return QCoreApplication::translate("SongCommands", "Checksum error!");
    case 6:
    case 8:
        return QCoreApplication::translate("SongCommands", "Space not enough!");
    case 7:
        return QCoreApplication::translate("SongCommands", "File too large!");
    case 9:
        return QCoreApplication::translate("SongCommands", "FLASH erase failed!");
    case 10:
        return QCoreApplication::translate("SongCommands", "File info erase failed!");
    case 11:
        return QCoreApplication::translate("SongCommands", "Write wav flag failed!");
    case SR_STOPPED:
        return QCoreApplication::translate("SongCommands", "Stopped !");
    case SR_JOURNAL_FAILED:
        // The context is part of the translation's key: this text is looked up under "Songs",
        // unlike its neighbours, and would miss a translation filed there if it were moved.
        return QCoreApplication::translate("Songs", "The journal could not be written; the "
                                                    "pedal was not changed.");
    default:
        return QCoreApplication::translate("SongCommands", "Failed !");
    }
}

// Adds the count of clipped samples only to a success; after a failure the count covers an
// unfinished conversion and is left out.
QString SongResultText(int code, quint64 clipped)
{
    if (code != SR_OK || clipped == 0)
        return SongResultText(code);
    // The translation call takes an int, so larger counts are held at 2147483647 instead of
    // wrapping to a negative number.
    const int n = int(std::min<quint64>(clipped, quint64(std::numeric_limits<int>::max())));
    // Without a loaded translation Qt fills in %n but does not choose a plural form, so the
    // English singular and plural are separate texts.
    return SongResultText(code) +
           (n == 1 ? QCoreApplication::translate(
                         "SongCommands", " %n sample was clipped at full scale.", nullptr, n)
                   : QCoreApplication::translate(
                         "SongCommands", " %n samples were clipped at full scale.", nullptr, n));
}

// Slots count from 0 and are shown from 1 with three digits, so an empty slot 4 reads "Song 005 --
// (Empty)". A slot with no store also reads as empty, and damage is only mentioned when the store
// reports no song.
QString SongRowText(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    if (store && store->has_song())
        return songs.get_song_text(int(slot));
    return QString::asprintf(
        "Song %.3d -- %s", int(slot) + 1,
        qUtf8Printable(store && store->is_damaged()
                           ? QCoreApplication::translate("SongCommands", "(Damaged)")
                           : QCoreApplication::translate("SongCommands", "(Empty)")));
}

// Works in whole tenths throughout. 83.46 s becomes 835 tenths: 835 / 600 gives 1 minute, 83 % 60
// gives 23 seconds and the last digit is 5, so "1:23.5". Minutes do not roll over into hours; 3600
// s reads "60:00.0".
QString SongLengthText(double seconds)
{
    // Tenths rounded first, so that 59.96 s reads 1:00.0 and not 0:60.0.
    const qint64 tenths = qint64(seconds * 10 + 0.5);
    return QString::asprintf("%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

// Divides the stored size by the bytes of one second. Two channels of 24 bits at 48000 Hz take
// 288000 bytes a second, so 1440000 bytes read "0:05.0". The text is empty when there is no song
// or the layout would make the divisor zero.
QString SongLengthText(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    const SSongFlashLayout &layout = songs.layout();
    const quint64 perSecond =
        quint64(layout.channels) * (layout.bitsPerSample / 8) * layout.sampleRate;
    if (!store || !store->has_song() || perSecond == 0)
        return QString();
    return SongLengthText(double(store->get_song_size()) / double(perSecond));
}

const char kExportFileFilter[] = QT_TRANSLATE_NOOP("SongCommands", "Wav Files(*.wav)");

// Slot 4 gives "Song 005.wav", with the model's name in front when the model is known and its name
// is not blank. An empty `storedDir` leaves a bare file name.
QString ProposedExportName(const QString &storedDir, quint32 modelId, int slot)
{
    QString name = QString::asprintf("Song %.3d.wav", slot + 1);
    if (const SDeviceModel *model = find_device_model(modelId))
    {
        QString modelName = FromPedalText(QByteArray(model->name)).trimmed();
        // A model name is no path: characters file systems refuse become "-".
        static const QString refused = QStringLiteral("/\\:*?\"<>|");
        // Control characters are replaced along with the refused ones, so a name such as "A/B"
        // becomes "A-B" and cannot be taken for a folder by filePath() below.
        for (QChar &c : modelName)
            if (refused.contains(c) || c.unicode() < 0x20)
                c = QLatin1Char('-');
        if (!modelName.isEmpty())
            name = modelName + " " + name;
    }
    return storedDir.isEmpty() ? name : QDir(storedDir).filePath(name);
}

namespace
{
// The song commands' questions: they destroy a song, so a warning whose default answer is
// No (the window's prompts centre it on the window).
SPromptQuestion SongQuestion(const QString &title, const QString &text)
{
    SPromptQuestion question;
    question.parent = nullptr;
    question.icon = PromptIcon::Warning;
    question.title = title;
    question.text = text;
    question.defaultButton = PromptDefault::No; // Return and Escape answer No
    return question;
}
} // namespace

SPromptQuestion OverwriteQuestion(const QString &rowText)
{
    return SongQuestion(QCoreApplication::translate("SongCommands", "Overwrite warning"),
                        QCoreApplication::translate(
                            "SongCommands", "'%1' already exist, continue to overwrite the song?")
                            .arg(rowText));
}

SPromptQuestion ReplaceFileQuestion(const QString &path)
{
    SPromptQuestion question =
        SongQuestion(QCoreApplication::translate("Songs", "Replace file"),
                     QCoreApplication::translate("Songs", "'%1' already exists. Replace it?")
                         .arg(QDir::toNativeSeparators(path)));
    question.icon = PromptIcon::Warning;
    return question;
}

// Tells whether to ask ReplaceFileQuestion. Folders and devices give false although something
// exists there, because OpenExportFile refuses them outright and a question about replacing them
// would be pointless.
bool ExportWouldReplace(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

SPromptQuestion DeleteQuestion(const QString &rowText)
{
    return SongQuestion(
        QCoreApplication::translate("SongCommands", "Delete"),
        QCoreApplication::translate("SongCommands", "Continue to delete song '%1' ?").arg(rowText));
}

QString NotRegularTargetText(const QString &path)
{
    return QCoreApplication::translate("Songs", "'%1' is not a regular file (a device, a named "
                                                "pipe or a folder); nothing was written. "
                                                "Choose another file name.")
        .arg(QDir::toNativeSeparators(path));
}

// On success the file is open and the data goes to QSaveFile's temporary file, so the target stays
// as it was until the caller commits. On failure the message has been shown already and the caller
// only has to return.
bool OpenExportFile(const QString &path, QSaveFile &file)
{
    // The file would be renamed over whatever is there: a device, a pipe or a folder is
    // never replaced.
    if (!IsRegularOrMissing(path))
    {
        ShowMessage(NotRegularTargetText(path));
        return false;
    }
    file.setFileName(path);
    QString error;
    if (OpenSaveFile(file, error))
        return true;
    ShowMessage(OpenFileFailedText(path));
    return false;
}

// Prefers the library's copy and falls back to the pedal. The sink may already have received bytes
// when kLibraryCopyDamaged comes back, so a caller must discard its output and start over; the
// damaged entry has been dropped by then, which sends the next try elsewhere.
int ReadSongFromLibraryOrPedal(CLooperSongList &songs, unsigned slot, const SongSink &sink,
                               const ProgressFn &progress, bool *fromLibrary)
{
    // Cleared first, so that it is true only after a library copy was read to its end and its hash
    // matched.
    if (fromLibrary)
        *fromLibrary = false;
    SLibraryEntry entry;
    // The file's SHA-256 is checked as its bytes go by, not in a pass of its own before.
    if (FindConfirmedSong(songs, slot, entry, false))
    {
        int r = SR_OK;
        qint64 done = 0;
        CSha256 hash;
        const bool read = songs.library()->readSong(
            entry,
            [&](const char *data, qint64 length)
            {
                // fromRawData wraps the bytes without copying them, which is enough because the
                // hash takes them in before the call returns. The sink's code is kept in `r`,
                // since readSong only learns true or false from this callback.
                hash.addData(QByteArray::fromRawData(data, int(length)));
                r = sink(reinterpret_cast<const quint8 *>(data), unsigned(length));
                done += length;
                // The last chunk reports no progress, so the full length is not announced before
                // the hash has been compared.
                if (r == SR_OK && progress && done < entry.length)
                    progress(done, entry.length);
                return r == SR_OK;
            },
            true);
        // The sink's own refusal, such as a full disk or a stop, comes before any judgement of the
        // copy: the entry is neither blamed nor dropped for it.
        if (r != SR_OK)
            return r;
        // toHex gives lowercase digits, so entry.sha256 has to be stored in lowercase to match.
        if (read && hash.result().toHex() == entry.sha256)
        {
            if (fromLibrary)
                *fromLibrary = true;
            return SR_OK;
        }
        // Either the hash differs or reading broke off after some bytes had gone out. The sink now
        // holds bytes that cannot be taken back, so the pedal must not be read into it. If nothing
        // was handed over, the entry is kept and the pedal is read below.
        if (read || done > 0)
        {
            songs.library()->dropSong(entry);
            return kLibraryCopyDamaged;
        }
    }
    return songs.read_song_to(slot, sink, progress);
}

// Expects `file` to be open for writing and finishes or cancels it on each way out, so the caller
// must not go on using it. File errors are shown here and return kSongFileFailed; errors from
// reading the song are returned without a message.
int ExportSongToFile(CLooperSongList &songs, quint32 modelId, unsigned slot, QFileDevice &file,
                     const ProgressFn &progress, bool native, ConversionQuality quality,
                     quint64 *clipped, bool fromLibrary)
{
    if (clipped)
        *clipped = 0;
    const SSongFlashLayout *layout = SongLayoutOf(modelId);
    // These layouts would give frames of no bytes, and the frame size is a divisor below.
    if (!layout || layout->channels == 0 || layout->bitsPerSample < 8)
    {
        CancelChecked(file);
        return SR_NOT_SUPPORTED;
    }
    CLooperSongBase *store = songs.song(slot);
    const unsigned size = store ? store->get_song_size() : 0;
    const SWaveFormat source = PedalFormat(*layout);
    // A part frame at the end is dropped: 1003 bytes at 6 bytes a frame give 167 frames, or 1002
    // bytes.
    const quint64 frames = size / source.nBlockAlign;

    bool ok = true;
    QString writeError;
    // A library copy found damaged once its bytes were written: the file starts again from
    // the pedal (the same length, so it is simply written over).
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Native: the pedal's frames as they are (the converter passes them through).
        CConvertStage converter;
        // A converter keeps state between blocks, so each attempt starts a new one. A native
        // export keeps the layout's own rate, which makes `quality` irrelevant; otherwise the
        // target is 48000 Hz.
        if (!converter.Start(native ? ConversionQuality::Standard : quality, source, 0, frames,
                             quint16(layout->channels), native ? layout->sampleRate : 48000))
        {
            CancelChecked(file);
            return SR_NOT_SUPPORTED;
        }
        const SWaveFormat &target = native ? source : converter.Target();
        // The output length follows from the frame count alone, so the header can carry its final
        // sizes before any song data is read.
        const quint64 dataBytes = converter.OutputFrames() * target.nBlockAlign;
        CExportWriter writer(file, converter, frames, source.nBlockAlign);
        errno = 0;
        ok = (attempt == 0 || file.seek(0)) && CWave::WriteHeader(file, target, dataBytes);
        if (!ok && errno)
            writer.m_strError = QString::fromLocal8Bit(std::strerror(errno));
        int r = SR_OK;
        if (ok)
        {
            const SongSink sink = [&writer](const quint8 *data, unsigned length)
            { return writer.take(data, length); };
            r = fromLibrary ? ReadSongFromLibraryOrPedal(songs, slot, sink, progress)
                            : songs.read_song_to(slot, sink, progress);
            // Leaves this attempt's writer and converter behind. The damaged entry was dropped
            // from the library, so the second attempt finds the pedal's song instead.
            if (r == kLibraryCopyDamaged && attempt == 0)
                continue;
            // Reading failed or was stopped, so the file is discarded. kSongFileFailed is let
            // through because it comes from the writer, whose reason is reported at the end.
            if (r != SR_OK && r != kSongFileFailed)
            {
                CancelChecked(file);
                return r;
            }
            ok = r == SR_OK && writer.finish();
            // Read after finish(), since the converter's tail can clip as well.
            if (clipped)
                *clipped = converter.Clipped();
        }
        // The writer ends with this pass of the loop, so its reason is copied out for the message
        // below.
        writeError = writer.m_strError;
        break;
    }
    QString error;
    if (ok && FinishChecked(file, file.pos(), error))
        return SR_OK;
    if (ok)
    {
        ShowMessage(error);
        return kSongFileFailed;
    }
    // Taken before the cancel, whose own work on the file could replace the error text.
    const QString reason = writeError.isEmpty() ? file.errorString() : writeError;
    CancelChecked(file);
    ShowMessage(WriteFailedText(file.fileName(), reason));
    return kSongFileFailed;
}

// Returns true only for something that can be imported from; in the other cases the user has been
// told why, so the caller returns without a message of its own.
bool ImportFileExists(const QString &path)
{
    if (!IsRegularOrMissing(path))
    {
        // A named pipe or a device would hang the import or never end.
        QFile file;
        QString error;
        // Called only for the text it puts in `error`; the path is already known not to be a
        // regular file, so the result is not looked at.
        OpenRegularFile(path, file, -1, error);
        ShowMessage(error);
        return false;
    }
    if (QFileInfo::exists(path))
        return true;
    ShowMessage(QCoreApplication::translate("SongCommands", "Wave file '%1' does not exist")
                    .arg(EscapeControlChars(path)));
    return false;
}

namespace
{
// Converts the frames `read` gives (`frames` of `format` in all) at `quality` and writes them
// into the slot a page at a time: neither the file nor its converted copy is held whole.
int ImportStreamed(CLooperSongList &songs, const SSongFlashLayout &layout, unsigned slot,
                   const SWaveFormat &format, quint16 subFormatTag, quint64 frames,
                   const CImportReader::ReadFn &read, const QString &path, bool isWave,
                   const ProgressFn &progress, ConversionQuality quality, quint64 *clipped)
{
    const QString kind = isWave ? QCoreApplication::translate("SongCommands", "Wave file")
                                : QCoreApplication::translate("SongCommands", "Audio file");
    CConvertStage converter;
    // Everything up to WriteAfterSafetyCopy leaves the slot untouched, so a refusal here costs
    // nothing. No output frames at all is treated like a format that cannot be converted.
    if (!converter.Start(quality, format, subFormatTag, frames, quint16(layout.channels),
                         layout.sampleRate) ||
        converter.OutputFrames() == 0)
    {
        ShowMessage(QCoreApplication::translate("SongCommands", "%1 '%2' cannot be converted")
                        .arg(kind, path));
        return kSongNotImported;
    }
    const quint64 length = converter.OutputFrames() * converter.Target().nBlockAlign;
    // The song's length is passed on as a 32-bit number below; a longer one would be cut to its
    // low bits and write a wrong length.
    if (length > 0xFFFFFFFFull)
        return SR_TOO_LARGE;
    // A pedal that counts its songs in whole frames of its own would keep a sound shorter
    // than one as an empty slot.
    CLooperSongBase *store = songs.song(slot);
    if (store && !store->keeps_sound(unsigned(length)))
    {
        // Bytes of one sample across all channels. With 2 channels of 24 bits that is 6, so a
        // frameSize of 576 would be shown as 96 samples.
        const unsigned perSample = layout.channels * (layout.bitsPerSample / 8);
        ShowMessage(QCoreApplication::translate("Songs", "%1 '%2' is too short: it converts to "
                                                         "less than the pedal's shortest sound "
                                                         "(%3 samples). Nothing was written.")
                        .arg(kind, path)
                        .arg(perSample ? layout.frameSize / perSample : 0));
        return kSongNotImported;
    }
    CImportReader source(
        read, format.nBlockAlign, converter,
        QCoreApplication::translate("SongCommands", "%1 '%2' could not be read to its end")
            .arg(kind, path));
    // The source is only read once the safety copy has succeeded, because give() runs from inside
    // write_song_from. Reader, converter and lambdas all live in this function and are used only
    // while it runs.
    const int r = WriteAfterSafetyCopy(songs, slot, unsigned(length), progress,
                                       [&](const ProgressFn &report)
                                       {
                                           return songs.write_song_from(
                                               slot, unsigned(length),
                                               [&source](quint8 *buffer, unsigned count)
                                               { return source.give(buffer, count); },
                                               report);
                                       });
    // Set after a failed write too, with the count up to that point; SongResultText ignores it
    // then.
    if (clipped)
        *clipped = converter.Clipped();
    return r;
}

int ImportWav(CLooperSongList &songs, const SSongFlashLayout &layout, unsigned slot,
              const QString &path, const ProgressFn &progress, ConversionQuality quality,
              quint64 *clipped)
{
    QFile file;
    if (!OpenFileChecked(path, file, QIODevice::ReadOnly))
        return kSongNotImported;
    CWaveReader reader;
    if (!reader.Open(file))
        return kSongNotImported;
    // Also keeps a negative count from becoming a huge one in the cast to quint64 below.
    if (reader.Frames() <= 0)
    {
        ShowMessage(
            QCoreApplication::translate("SongCommands", "Wave file '%1' holds no sound").arg(path));
        return kSongNotImported;
    }
    return ImportStreamed(
        songs, layout, slot, reader.Format(), reader.SubFormatTag(), quint64(reader.Frames()),
        [&reader](uchar *frames, quint32 count) { return qint64(reader.Read(frames, count)); },
        path, true, progress, quality, clipped);
}

// Other formats are decoded twice: once to refuse a damaged, cut or empty file before
// anything is written and to learn the exact length, then again on the way to the pedal.
int ImportDecoded(CLooperSongList &songs, const SSongFlashLayout &layout, unsigned slot,
                  const QString &path, const ProgressFn &progress, ConversionQuality quality,
                  quint64 *clipped)
{
    // The count from this first pass fixes the length written to the slot. If the second pass
    // yields less, CImportReader runs dry and the import fails instead of storing a short song.
    const qint64 frames = ScanAudioFile(path);
    CAudioDecoder decoder;
    if (frames <= 0 || !OpenAudioFile(path, decoder))
        return kSongNotImported;
    return ImportStreamed(
        songs, layout, slot, decoder.Format(), 0, quint64(frames),
        [&decoder](uchar *out, quint32 count) { return decoder.ReadPacked(out, count); }, path,
        false, progress, quality, clipped);
}
} // namespace

// Runs the checks that need only the model and the file before it asks the pedal for anything.
// ImportFileExists and FitsSlot show their own messages, so their failures return
// kSongNotImported, while pedal errors come back as codes for the caller to put into words.
int ImportSongFromFile(CLooperSongList &songs, quint32 modelId, unsigned slot, CWave &wave,
                       const QString &path, const ProgressFn &progress, ConversionQuality quality,
                       quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    // Imports stream; the sound of an earlier import is not kept.
    wave.m_buffer.Release();
    const SSongFlashLayout *layout = SongLayoutOf(modelId);
    if (!layout)
        return SR_NOT_SUPPORTED;
    if (!ImportFileExists(path))
        return kSongNotImported;
    if (!FitsSlot(path, *layout))
        return kSongNotImported;
    // The pedal may have recorded since the list was read: choose blocks and pages from
    // what its flash holds now. A list this command has read already is that.
    const int loaded = songs.refresh();
    if (loaded != SR_OK)
        return loaded;
    if (UsesWaveReader(path))
        return ImportWav(songs, *layout, slot, path, progress, quality, clipped);
    return ImportDecoded(songs, *layout, slot, path, progress, quality, clipped);
}

// The order matters: the list is refreshed so that the slot's present song is the one copied, the
// copy must succeed, and only then is the song deleted.
int DeleteSongSlot(CLooperSongList &songs, unsigned slot, const ProgressFn &progress)
{
    const int loaded = songs.refresh();
    if (loaded != SR_OK)
        return loaded;
    if (!songs.song(slot))
        return SR_BAD_INDEX;
    int r = KeepSafetyCopy(songs, slot, progress);
    if (r != SR_OK)
        return r;
    r = songs.delete_song(slot);
    if (r != SR_OK)
        return r;
    // Brings the list in line with the flash again. An error from here comes after the delete
    // itself has succeeded.
    return songs.reload_slot(slot);
}

namespace
{
// Passes a song store's progress on to `target` as a part of a longer command: `offset`
// added, out of `total` (the store's own total when 0).
class CProgressSpan
{
public:
    // `target` is kept by reference and must outlive this object. With a copy of 1000000 bytes
    // before a write of 3000000, the write's 500000 is passed on as 1500000 of 4000000.
    CProgressSpan(const ProgressFn &target, qint64 offset, qint64 total)
        : m_target(target), m_nOffset(offset), m_nTotal(total)
    {
    }
    // The store's callback; lives no longer than this object.
    ProgressFn callback()
    {
        return [this](qint64 done, qint64 total)
        {
            if (m_target)
                m_target(m_nOffset + done, m_nTotal > 0 ? m_nTotal : total);
        };
    }

private:
    const ProgressFn &m_target;
    qint64 m_nOffset;
    qint64 m_nTotal;
};

} // namespace

const char kKeepingCopyPhase[] = QT_TRANSLATE_NOOP("SongCommands", "Keeping a copy...");

// Created on the first call and shared from then on; a change made through the reference is seen
// by every later caller.
SSafetyCopyHooks &SafetyCopyHooks()
{
    static SSafetyCopyHooks hooks;
    return hooks;
}

// A `keep` set in the list's hooks decides alone, also when it says no; the general setting counts
// only when it is unset.
bool SafetyCopiesOn(const CLooperSongList &songs)
{
    const SSafetyCopyHooks &hooks = songs.safety_copies();
    return hooks.keep ? *hooks.keep : SafetyCopiesEnabled();
}

QString SafetyCopyNotice()
{
    return QCoreApplication::translate(
        "SongCommands",
        "A copy of the song is kept first, so this takes as long as an export of it.");
}

QString SafetyCopyFailedText(const QString &rowText)
{
    return QCoreApplication::translate("SongCommands",
                                       "Could not keep a copy of '%1'; nothing was changed.")
        .arg(rowText);
}

// SR_OK means that the command may go on, which includes the cases with nothing to copy or with
// copies turned off. Any other code means that the song must not be touched. A failure has been
// shown to the user by then, and a stop has not. `commandTotal` is the length of the whole command
// for the progress bar, or 0 for the copy alone.
int KeepSafetyCopy(CLooperSongList &songs, unsigned slot, const ProgressFn &progress,
                   qint64 commandTotal)
{
    CLooperSongBase *store = songs.song(slot);
    if (!store || !store->has_song() || !SafetyCopiesOn(songs))
        return SR_OK;
    SSafetyCopyHooks &hooks = songs.safety_copies();
    const QString rowText = SongRowText(songs, slot);
    // The key is stored before the notice is given, so the notice appears at most once, and a
    // first copy made without a notice hook uses it up.
    if (ReadConfig(kSafetyCopyNoticeKey).isEmpty())
    {
        WriteConfig(kSafetyCopyNoticeKey, "1");
        if (hooks.notice)
            hooks.notice(SafetyCopyNotice());
    }
    if (hooks.phase)
        hooks.phase(QCoreApplication::translate("SongCommands", kKeepingCopyPhase));

    CSafetyCopies copies(hooks.trashDir);
    if (hooks.configure)
        hooks.configure(copies);
    SSongManifestEntry entry;
    entry.slot = slot;
    entry.rowText = rowText;
    entry.label = SlotLabel(songs, slot);
    // Without a port the entry keeps its default model fields and the copy is still made.
    if (const CUSBPort *port = songs.port())
    {
        entry.modelId = port->identity().modelId;
        if (const SDeviceModel *model = find_device_model(port->identity().modelId))
            entry.modelName = QString::fromLatin1(model->name);
    }
    // The song goes from the pedal's pages straight into the file, as the native export
    // writes it, so that it is never held whole.
    int r = SR_OK;
    CProgressSpan span(progress, 0, commandTotal);
    // Writes the header and then the song through `put`. CSafetyCopies only learns true or false,
    // so the actual reason is left in `r`. It can run twice, so all that it counts is local to one
    // run.
    const auto produce = [&](const CSafetyCopies::PutFn &put)
    {
        const SWaveFormat format = PedalFormat(songs.layout());
        // Rounded down to whole frames so that the header and the data agree; a frame size of zero
        // gives no data instead of a division by zero.
        const quint64 dataBytes =
            format.nBlockAlign ? store->get_song_size() / format.nBlockAlign * format.nBlockAlign
                               : 0;
        QByteArray header;
        QBuffer buffer(&header);
        if (!buffer.open(QIODevice::WriteOnly) || !CWave::WriteHeader(buffer, format, dataBytes) ||
            !put(header.constData(), header.size()))
        {
            r = SR_NO_SPACE;
            return false;
        }
        quint64 left = dataBytes;
        r = ReadSongFromLibraryOrPedal(
            songs, slot,
            [&](const quint8 *data, unsigned length)
            {
                // Trims the data to the length in the header. Bytes beyond it are accepted and
                // dropped, not refused, so that reading runs to its end and a library copy's hash
                // still covers all of it.
                const unsigned n = unsigned(qMin<quint64>(length, left));
                left -= n;
                return n == 0 || put(reinterpret_cast<const char *>(data), n) ? int(SR_OK)
                                                                              : kSongFileFailed;
            },
            progress ? span.callback() : ProgressFn());
        return r == SR_OK;
    };
    QString error;
    bool kept = copies.add(entry, produce, nullptr, error);
    // The library's copy turned out damaged half way: it is gone, the pedal is read instead.
    if (!kept && r == kLibraryCopyDamaged)
    {
        // Reset because the second add() could fail before it calls `produce`, which would leave
        // the old code to be reported.
        r = SR_OK;
        error.clear();
        kept = copies.add(entry, produce, nullptr, error);
    }
    // Cleared before any of the returns below, so the phase text does not stay behind after a stop
    // or a failure.
    if (hooks.phase)
        hooks.phase(QString());
    // Stopped on request: nothing was changed and nothing needs saying.
    if (r == SR_STOPPED)
        return SR_STOPPED;
    if (kept)
        return SR_OK;
    qWarning("Safety copy of slot %u failed: %s", slot + 1,
             qPrintable(error.isEmpty() ? SongResultText(r) : error));
    ShowMessage(SafetyCopyFailedText(rowText));
    return kSongNotCopied;
}

// Runs `write` only when the slot's song has been kept or needs no copy; otherwise the pedal is
// left as it was and the copy's code is returned.
int WriteAfterSafetyCopy(CLooperSongList &songs, unsigned slot, unsigned length,
                         const ProgressFn &progress,
                         const std::function<int(const ProgressFn &)> &write)
{
    CLooperSongBase *store = songs.song(slot);
    // The same conditions as in KeepSafetyCopy, and they have to stay the same: if they differed,
    // the bar would count bytes for a copy that is never made, or leave out one that is.
    const bool copying = store && store->has_song() && SafetyCopiesOn(songs);
    if (!copying)
        return write(progress);
    // One bar for the whole command: the copy, then the write.
    const qint64 copyBytes = store->get_song_size();
    const qint64 total = copyBytes + length;
    const int r = KeepSafetyCopy(songs, slot, progress, total);
    if (r != SR_OK)
        return r;
    CProgressSpan span(progress, copyBytes, total);
    // An empty callback is passed on as an empty one, so that the store can still tell that nobody
    // is listening.
    return write(progress ? span.callback() : ProgressFn());
}

namespace
{
// Shows the reason itself, so its callers just return.
bool CheckCopy(const SSafetyCopy &copy)
{
    QString error;
    if (VerifySafetyCopy(copy, error))
        return true;
    ShowMessage(QCoreApplication::translate("SongCommands", "The copy of '%1' is damaged: %2")
                    .arg(copy.entry.rowText, error));
    return false;
}
} // namespace

// The copy is verified before the pedal is touched. It then takes the ordinary import path, so a
// song now in the slot is itself kept first when safety copies are on. The label is set only after
// a successful import, and the outcome of setting it does not change the result.
int PutBackSafetyCopy(CLooperSongList &songs, quint32 modelId, const SSafetyCopy &copy,
                      unsigned slot, CWave &wave, const ProgressFn &progress)
{
    if (!CheckCopy(copy))
        return kSongNotImported;
    const int r = ImportSongFromFile(songs, modelId, slot, wave, copy.filePath(), progress);
    // The copy's label comes back with it.
    if (r == SR_OK && !copy.entry.label.isEmpty())
        SetSlotLabel(songs, slot, copy.entry.label);
    return r;
}

namespace
{
// The copy's file as it is, a block at a time.
bool CopyNative(const SSafetyCopy &copy, QIODevice &target)
{
    COwnFile source;
    QString error;
    if (!OpenOwnFile(copy.filePath(), source, copy.entry.byteLength, error))
        return false;
    std::vector<char> block(1 << 20);
    qint64 total = 0;
    for (;;)
    {
        const qint64 n = source.read(block.data(), qint64(block.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // A short write is a failure, not something to continue from.
        if (target.write(block.data(), n) != n)
            return false;
        total += n;
    }
    // Catches a file that ended before or ran past the length recorded for the copy.
    return total == copy.entry.byteLength;
}

// The copy converted to 48000 Hz a block at a time, as an export converts the pedal's pages:
// neither the copy nor its converted sound is held whole.
bool ConvertCopy(CWaveReader &reader, QIODevice &target, ConversionQuality quality)
{
    // Refused before the cast below, which would make a negative count enormous.
    if (reader.Frames() < 0)
        return false;
    const SWaveFormat &format = reader.Format();
    CConvertStage converter;
    // Only the rate is set to 48000; the channels stay as they are in the copy. The header gets
    // its final length here, before the first block is converted.
    if (!converter.Start(quality, format, reader.SubFormatTag(), quint64(reader.Frames()),
                         format.nChannels, 48000) ||
        !CWave::WriteHeader(target, converter.Target(),
                            converter.OutputFrames() * converter.Target().nBlockAlign))
        return false;
    std::vector<uchar> in(size_t(kConvertBlockFrames) * format.nBlockAlign);
    std::vector<uchar> out;
    const auto put = [&]
    {
        const qint64 n = qint64(out.size());
        return n == 0 || target.write(reinterpret_cast<const char *>(out.data()), n) == n;
    };
    // A read shorter than a block ends the loop. 40000 frames come as 16384, 16384 and 7232; with
    // exactly 32768 the third read gives 0, which is pushed harmlessly and ends it.
    for (;;)
    {
        const quint32 n = reader.Read(in.data(), kConvertBlockFrames);
        out.clear();
        if (!converter.Push(in.data(), n, out) || !put())
            return false;
        if (n < kConvertBlockFrames)
            break;
    }
    // put() writes the whole buffer, so without this the last block would be written a second time
    // ahead of the converter's tail.
    out.clear();
    return converter.Finish(out) && put();
}
} // namespace

// Returns true only once the target has been committed. Until then the data goes to a temporary
// file, so an older file at `path` survives a failure.
bool SaveSafetyCopy(const SSafetyCopy &copy, const QString &path, bool native,
                    ConversionQuality quality)
{
    if (!CheckCopy(copy))
        return false;
    // A copy that cannot be read says so before the target is opened.
    COwnFile source;
    CWaveReader reader;
    QString openError;
    // Only a conversion reads through `source` and `reader`; CopyNative opens the copy by itself.
    // `source` is declared before `reader`, so it is destroyed after it.
    if (!native && !OpenOwnFile(copy.filePath(), source, copy.entry.byteLength, openError))
    {
        ShowMessage(openError);
        return false;
    }
    if (!native && !reader.Open(source))
        return false;
    QSaveFile file;
    if (!OpenExportFile(path, file))
        return false;
    errno = 0;
    const bool ok = native ? CopyNative(copy, file) : ConvertCopy(reader, file, quality);
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    QString error;
    if (ok && CommitChecked(file, file.pos(), error))
        return true;
    // `error` is still empty when writing failed, as only the commit step fills it. The text is
    // built before the cancel below, while the file still has its own error.
    if (error.isEmpty())
        error = WriteFailedText(path, err ? QString::fromLocal8Bit(std::strerror(err))
                                          : file.errorString());
    // After cancelWriting, commit() does not replace the target; it discards the temporary file
    // and closes.
    file.cancelWriting();
    file.commit();
    ShowMessage(error);
    return false;
}

// Whole seconds, rounded down. 1000 blocks of 64 pages with 2048 bytes hold 131072000 bytes, which
// at 288000 bytes a second is 455. A layout without a usable sample format gives 0.
unsigned SlotCapacitySeconds(const SSongFlashLayout &layout)
{
    const quint64 bytes =
        quint64(layout.maxSongBlocks) * layout.pagesPerBlock * layout.pageDataSize;
    const quint64 perSecond =
        quint64(layout.channels) * (layout.bitsPerSample / 8) * layout.sampleRate;
    return perSecond ? unsigned(bytes / perSecond) : 0;
}

// True means only that there is no ground to refuse: files that cannot be opened or do not tell
// their length pass as well, and are left to the steps that follow. False means that the user has
// been told.
bool FitsSlot(const QString &path, const SSongFlashLayout &layout)
{
    // Only the header is read: a file far too long is refused before anything of its
    // size is read, converted or copied.
    CAudioDecoder decoder;
    if (!decoder.Open(path))
        return true; // the loader says what is wrong with it
    const SAudioInfo &info = decoder.Info();
    if (info.sampleRate == 0 || info.frames <= 0)
        return true;
    // The length at the pedal's rate, rounded up so that a part frame counts in full: 100 frames
    // at 44100 Hz become 109 at 48000 Hz, where the exact value is 108.8.
    const quint64 frames =
        (quint64(info.frames) * layout.sampleRate + info.sampleRate - 1) / info.sampleRate;
    const quint64 bytes = frames * layout.channels * (layout.bitsPerSample / 8);
    const quint64 capacity =
        quint64(layout.maxSongBlocks) * layout.pagesPerBlock * layout.pageDataSize;
    if (bytes <= capacity)
        return true;
    // A container of samples, even the most compressed of them (GSM, some 5 to 1), holds
    // far more bytes than a tenth of its samples: a length beyond that is a damaged header,
    // not a long sound.
    const QString format = info.formatName.section(' ', 0, 0);
    // Only the first word of the format's name is compared. Other formats skip the test below,
    // since their compression has no such bound and a small file may truly hold a long sound.
    const bool sampleContainer = format == "WAV" || format == "WAVEX" || format == "AIFF" ||
                                 format == "W64" || format == "RF64";
    // Allows eight samples to each byte of the file. 80000000 frames of 2 channels would need at
    // least 20000000 bytes, so a file of 5000000 is called damaged. A channel count of 0 is taken
    // as 1, or the test could never trigger.
    if (sampleContainer && quint64(info.frames) * qMax<quint16>(info.channels, 1) / 8 >
                               quint64(QFileInfo(path).size()))
    {
        ShowMessage(QCoreApplication::translate("Songs", "'%1' is damaged: its header gives a "
                                                         "length its %2 bytes cannot hold.")
                        .arg(EscapeControlChars(path))
                        .arg(QFileInfo(path).size()));
        return false;
    }
    ShowMessage(QCoreApplication::translate("SongCommands",
                                            "File too large! The slot takes at most %1 seconds.")
                    .arg(SlotCapacitySeconds(layout)));
    return false;
}

// Collects what needs repair without changing the pedal's songs. False means that the journal
// could not be read, and `damaged` is then left empty; finding nothing to repair is still true.
bool FindSongRepairs(CLooperSongList &songs, SSongRepairs &repairs)
{
    repairs = SSongRepairs();
    switch (songs.check_journal(repairs.journal))
    {
    case CLooperSongList::JournalState::Interrupted:
        repairs.interrupted = true;
        break;
    case CLooperSongList::JournalState::Foreign:
        repairs.foreign = true;
        break;
    case CLooperSongList::JournalState::ReadFailed:
        return false;
    default:
        break;
    }
    // The slot named by an interrupted journal is left out, as finishing that command deals with
    // it and the user would otherwise be asked about it twice. A foreign journal excludes no slot.
    for (unsigned slot : songs.slots_needing_repair())
        if (!repairs.interrupted || slot != repairs.journal.slot)
            repairs.damaged.push_back(slot);
    return true;
}

SPromptQuestion FinishQuestion(const SSongJournal &journal)
{
    SPromptQuestion question =
        SongQuestion(QCoreApplication::translate("SongCommands", "Repair"),
                     QCoreApplication::translate("SongCommands", "%1 Finish it now?")
                         .arg(SongJournal::Describe(journal)));
    // SongQuestion defaults to No for commands that destroy a song. This one completes a command
    // already begun, so Return answers Yes.
    question.defaultButton = PromptDefault::Yes;
    return question;
}

SPromptQuestion RepairQuestion(unsigned slot)
{
    // The number is filled in after translation, so a translated text has to keep the %.3u. Slot 4
    // is shown as 005.
    SPromptQuestion question =
        SongQuestion(QCoreApplication::translate("SongCommands", "Repair"),
                     QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                           "SongCommands",
                                           "Song %.3u on the pedal is damaged. Repair it now? Its "
                                           "last intact record is written back.")),
                                       slot + 1));
    question.defaultButton = PromptDefault::Yes;
    return question;
}

// The list is reloaded even if finishing failed, since part of the work may have reached the
// flash. The first error is the one returned; a reload error shows only when finishing succeeded.
int FinishInterrupted(CLooperSongList &songs, const SSongJournal &journal)
{
    const int r = songs.finish_journal(journal);
    const int loaded = songs.reload();
    return r != SR_OK ? r : loaded;
}

// As in FinishInterrupted, the reload follows in either case and the repair's own error takes
// precedence.
int RepairDamagedSlot(CLooperSongList &songs, unsigned slot)
{
    const int r = songs.repair_slot(slot);
    const int loaded = songs.reload();
    return r != SR_OK ? r : loaded;
}
