// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "audio/AudioDecoder.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// The class keeps its handle as void* so that its header does not need sndfile.h; the cast back is
// done here alone.
SNDFILE *FileOf(void *p)
{
    return static_cast<SNDFILE *>(p);
}

// Looks up the container type only; the encoding bits are masked off. A type libsndfile has no
// name for is shown as its full number, for example "format 0x00230000".
QString MajorFormatName(int format)
{
    SF_FORMAT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return QString::fromUtf8(info.name);
    return QString("format 0x%1").arg(format, 8, 16, QLatin1Char('0'));
}

// Tests the sample encoding, not the container: 16-bit FLAC counts as integer PCM, while Vorbis,
// MP3 and float data do not. Open uses the answer to choose between truncating and rounding in
// Read.
bool IsIntegerPcm(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

// Frames decoded per step: a few hundred KB of samples at most.
constexpr qint64 kBlockFrames = 16384;
} // namespace

CAudioDecoder::~CAudioDecoder()
{
    if (m_pFile)
        sf_close(FileOf(m_pFile));
}

// May be called again on the same object; the earlier file is closed first. The handle reaches
// m_pFile only after the checks have passed, so after a failure m_pFile is null and Read returns
// -1.
bool CAudioDecoder::Open(const QString &path)
{
    if (m_pFile)
    {
        sf_close(FileOf(m_pFile));
        m_pFile = nullptr;
    }
    m_info = SAudioInfo();
    m_strError.clear();

    // libsndfile would wait on a named pipe and read a device without end.
    if (!IsRegularOrMissing(path))
    {
        m_strError = "not a regular file";
        return false;
    }
    SF_INFO info;
    // libsndfile expects `format` to be zero when opening for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
    {
        // For a file that is there but ends inside its first header libsndfile says the file
        // does not exist; say what is wrong instead.
        const int error = sf_error(nullptr);
        // These codes come with a usable text of their own, and so does a path that is no file.
        // Another code for a file that exists gets the replacement text.
        const bool known = error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_SYSTEM ||
                           error == SF_ERR_MALFORMED_FILE || error == SF_ERR_UNSUPPORTED_ENCODING;
        m_strError = known || !QFileInfo(path).isFile()
                         ? QString::fromUtf8(sf_strerror(nullptr)).trimmed()
                         : QCoreApplication::translate(
                               "AudioDecoder", "it is damaged or too short to hold any sound");
        return false;
    }
    // The channel count is narrowed to 16 bits below, so a larger one is refused here instead of
    // being cut off.
    if (info.channels <= 0 || info.channels > 0xFFFF || info.samplerate <= 0 || info.frames < 0)
    {
        sf_close(file);
        m_strError = QCoreApplication::translate(
                         "AudioDecoder", "invalid format (%1 channels, %2 frames per second)")
                         .arg(info.channels)
                         .arg(info.samplerate);
        return false;
    }
    // Lossy decoders overshoot full scale; the samples saturate instead of wrapping round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_pFile = file;
    m_info.channels = quint16(info.channels);
    m_info.sampleRate = quint32(info.samplerate);
    m_info.frames = info.frames;
    m_info.formatName = MajorFormatName(info.format);
    m_bExactLength = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    m_bRoundSamples = !IsIntegerPcm(info.format);
    return true;
}

// `out` needs room for frames x channels values. It first receives libsndfile's 32-bit samples,
// which are then reduced to 24 bits in place.
qint64 CAudioDecoder::Read(qint32 *out, qint64 frames)
{
    if (!m_pFile)
        return -1;
    SNDFILE *file = FileOf(m_pFile);
    const sf_count_t got = sf_readf_int(file, out, frames);
    // A short read by itself is the normal end of the file; it is a failure only when libsndfile
    // also reports an error. Frames that arrived before the error are then given up.
    if (got < 0 || (got < frames && sf_error(file) != SF_ERR_NO_ERROR))
    {
        m_strError = QString::fromUtf8(sf_strerror(file)).trimmed();
        return -1;
    }
    // libsndfile scales to 32 bits. Integer PCM of up to 24 bits has nothing below the top
    // three bytes, and wider PCM keeps them as a WAV file's 32-bit samples do; float sources
    // round to the nearest 24-bit step, saturating at the top.
    const qint64 samples = qint64(got) * m_info.channels;
    for (qint64 i = 0; i < samples; ++i)
    {
        // Held in 64 bits because adding 128 near the top would overflow 32. 0x7FFFFFFF + 128
        // shifted right by 8 gives 0x800000, one step too high, and the minimum brings it back to
        // 0x7FFFFF.
        const qint64 v = out[i];
        out[i] =
            m_bRoundSamples ? qint32(std::min<qint64>((v + 128) >> 8, 0x7FFFFF)) : qint32(v >> 8);
    }
    return qint64(got);
}

// Reads through m_block in steps of up to kBlockFrames and packs each step behind the last one. A
// result below `frames` means the file has ended; an error in a later step gives -1 even though
// earlier steps are already in `out`.
qint64 CAudioDecoder::ReadPacked(uchar *out, quint32 frames)
{
    m_block.resize(size_t(std::min<quint32>(frames, quint32(kBlockFrames))) * m_info.channels);
    qint64 done = 0;
    while (done < qint64(frames))
    {
        const qint64 want = std::min<qint64>(qint64(frames) - done, kBlockFrames);
        const qint64 got = Read(m_block.data(), want);
        if (got < 0)
            return -1;
        uchar *p = out + done * m_info.channels * 3;
        for (qint64 i = 0; i < got * m_info.channels; ++i, p += 3)
        {
            const qint32 v = m_block[size_t(i)];
            // Low byte first, in two's complement: -2 becomes FE FF FF.
            p[0] = uchar(v);
            p[1] = uchar(v >> 8);
            p[2] = uchar(v >> 16);
        }
        done += got;
        if (got < want)
            break;
    }
    return done;
}

SWaveFormat CAudioDecoder::Format() const
{
    return CWave::PcmFormat(m_info.channels, m_info.sampleRate, 24);
}

// An RF64 file starts with other letters, so it is not matched here and goes to libsndfile.
bool IsRiffFile(const QString &path)
{
    QFile probe(path);
    char magic[4] = {};
    return probe.open(QIODevice::ReadOnly) && probe.read(magic, 4) == 4 &&
           std::memcmp(magic, "RIFF", 4) == 0;
}

bool UsesWaveReader(const QString &path)
{
    if (IsRiffFile(path))
        return true;
    CAudioDecoder decoder;
    // The name is tested first, so libsndfile tries the file only when it is called .wav. A FLAC
    // file renamed to .wav opens there and is therefore decoded, not given to the WAV reader.
    return QFileInfo(path).suffix().compare("wav", Qt::CaseInsensitive) == 0 && !decoder.Open(path);
}

bool OpenAudioFile(const QString &path, CAudioDecoder &decoder)
{
    if (!decoder.Open(path))
    {
        ShowMessage(
            QCoreApplication::translate("AudioDecoder", "Audio file '%1' cannot be read: %2")
                .arg(path, decoder.LastError()));
        return false;
    }
    // A frame takes three bytes a channel and its size must fit the 16-bit block align: 21845
    // channels give 65535 bytes, one more would wrap round.
    if (decoder.Info().channels > 0xFFFF / 3)
    {
        ShowMessage(QCoreApplication::translate("AudioDecoder",
                                                "Audio file '%1' has too many channels (%2)")
                        .arg(path)
                        .arg(decoder.Info().channels));
        return false;
    }
    return true;
}

namespace
{
// Reads the rest of the file a block at a time, handing each block to `take`; checks that it
// decodes to its end, holds the frames it announced (when it knows them) and holds any.
// Returns the frames read, or -1 after a message.
template <typename Take> qint64 DecodeAll(const QString &path, CAudioDecoder &decoder, Take take)
{
    const SAudioInfo &info = decoder.Info();
    std::vector<uchar> block(size_t(kBlockFrames) * info.channels * 3);
    qint64 frames = 0;
    for (;;)
    {
        const qint64 got = decoder.ReadPacked(block.data(), quint32(kBlockFrames));
        if (got < 0)
        {
            ShowMessage(
                QCoreApplication::translate("AudioDecoder", "Audio file '%1' cannot be decoded: %2")
                    .arg(path, decoder.LastError()));
            return -1;
        }
        // No message is shown here when `take` refuses a block, so `take` has to show its own
        // before returning false.
        if (got > 0 && !take(block.data(), got))
            return -1;
        frames += got;
        // A short block ends the file. When the length is an exact multiple of kBlockFrames, one
        // more pass reads 0 frames and ends the loop.
        if (got < kBlockFrames)
            break;
    }
    if (decoder.ExactLength() && frames < info.frames)
    {
        ShowMessage(
            QCoreApplication::translate(
                "AudioDecoder", "Audio file '%1' ends early: %2 of its %3 frames could be decoded")
                .arg(path)
                .arg(frames)
                .arg(info.frames));
        return -1;
    }
    if (frames == 0)
    {
        ShowMessage(QCoreApplication::translate("AudioDecoder", "Audio file '%1' holds no sound")
                        .arg(path));
        return -1;
    }
    return frames;
}
} // namespace

qint64 ScanAudioFile(const QString &path)
{
    CAudioDecoder decoder;
    if (!OpenAudioFile(path, decoder))
        return -1;
    // The callback accepts every block and keeps nothing, so the checks in DecodeAll are the whole
    // work.
    return DecodeAll(path, decoder, [](const uchar *, qint64) { return true; });
}

bool LoadAudioFile(const QString &path, CWave &wave)
{
    {
        // The probe reports a file that cannot be opened before a reader is chosen; the inner
        // scope closes it before the path is opened again.
        QFile probe;
        if (!OpenFileChecked(path, probe, QIODevice::ReadOnly))
            return false;
    }
    if (UsesWaveReader(path))
        return wave.Load(path);
    CAudioDecoder decoder;
    if (!OpenAudioFile(path, decoder))
        return false;
    const SWaveFormat format = decoder.Format();
    const quint32 frameBytes = format.nBlockAlign;
    // Returns false so that both this function and the block callback can report and leave in one
    // statement.
    const auto tooLarge = [&]
    {
        ShowMessage(
            QCoreApplication::translate("AudioDecoder", "Audio file '%1' is too large to be read")
                .arg(path));
        return false;
    };

    // The announced length sizes the array; an MP3 estimate may be short, so it can grow.
    quint64 capacity = quint64(decoder.Info().frames);
    if (capacity > 0xFFFFFFFFull)
        return tooLarge();
    // At least one frame is allocated even when the file announces none. A failed allocation gives
    // null, not an exception, and ends in the message.
    std::unique_ptr<uchar[]> data(new (std::nothrow)
                                      uchar[std::max<quint64>(capacity, 1) * frameBytes]);
    if (!data)
        return tooLarge();
    quint64 frames = 0;
    const qint64 total = DecodeAll(
        path, decoder,
        [&](const uchar *block, qint64 got)
        {
            if (frames + quint64(got) > capacity)
            {
                // Grows by half, or to what the block needs if that is more. With room for 20000
                // frames, the second block of 16384 needs 32768, which is more than 30000, so
                // 32768 is taken.
                const quint64 grown =
                    std::max<quint64>(capacity + capacity / 2, frames + quint64(got));
                if (grown > 0xFFFFFFFFull)
                    return tooLarge();
                std::unique_ptr<uchar[]> bigger(new (std::nothrow) uchar[grown * frameBytes]);
                if (!bigger)
                    return tooLarge();
                std::memcpy(bigger.get(), data.get(), frames * frameBytes);
                data = std::move(bigger);
                capacity = grown;
            }
            std::memcpy(data.get() + frames * frameBytes, block, size_t(got) * frameBytes);
            frames += quint64(got);
            return true;
        });
    if (total < 0)
        return false;
    // The order matters: SetFormat empties the wave and sets the block align that SetData then
    // uses. Nothing before this point changes `wave`, so a failure leaves it as it was.
    wave.SetFormat(format.nChannels, format.nSamplesPerSec, 24);
    wave.SetData(data.release(), quint32(frames));
    return true;
}
