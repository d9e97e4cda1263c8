// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/SongPlayer.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/Sha256.h"
#include "device/DeviceModels.h"
#include "songs/CLooperSongList.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <vector>

// Source bytes in (whole frames or not), playback buffers out to the sink.
class CSongPlayer::CPipe
{
public:
    // Keeps references, so the player and the converter must outlive the pipe. `frames` caps what
    // is converted: source bytes beyond it are dropped.
    CPipe(CSongPlayer &player, CConvertStage &converter, unsigned frameBytes, quint64 frames)
        : m_player(player), m_converter(converter), m_nFrameBytes(frameBytes), m_nFramesLeft(frames)
    {
    }

    // Splits the input at frame borders and carries an incomplete frame over to the next call.
    // With 6-byte frames, 10 bytes push one frame and carry 4; the next call first takes 2 bytes
    // to complete that frame. False means that the converter failed, the sink refused or a stop
    // was asked for.
    bool take(const quint8 *data, unsigned length)
    {
        // Counted before anything is pushed, because give() compares this figure with the song's
        // size to decide when the sound may start.
        m_player.m_nAvail += length;
        while (length > 0 && m_nFramesLeft > 0)
        {
            if (!m_carry.empty() || length < m_nFrameBytes)
            {
                const unsigned part = std::min(m_nFrameBytes - unsigned(m_carry.size()), length);
                m_carry.insert(m_carry.end(), data, data + part);
                data += part;
                length -= part;
                if (m_carry.size() == m_nFrameBytes)
                {
                    if (!push(m_carry.data(), 1))
                        return false;
                    m_carry.clear();
                }
                continue;
            }
            // At least 1 here, since a whole frame is at hand and frames are left, so the loop
            // always moves on.
            const quint64 whole = std::min<quint64>(length / m_nFrameBytes, m_nFramesLeft);
            if (!push(data, quint32(whole)))
                return false;
            data += whole * m_nFrameBytes;
            length -= unsigned(whole * m_nFrameBytes);
        }
        return true;
    }

    // Fetches what the converter still holds back. Call it once, after the last take(), or the end
    // of the sound is missing.
    bool finish()
    {
        m_out.clear();
        return m_converter.Finish(m_out) && hand();
    }

private:
    bool push(const uchar *frames, quint32 count)
    {
        m_nFramesLeft -= count;
        m_out.clear();
        return m_converter.Push(frames, count, m_out) && hand();
    }
    // 24-bit samples to their upper 16 bits, then to the sink.
    bool hand()
    {
        // The converter may hold input back and give nothing yet; that is no failure.
        if (m_out.empty())
            return true;
        const size_t samples = m_out.size() / 3;
        m_play.resize(samples * 2);
        for (size_t i = 0; i < samples; ++i)
        {
            // Samples are little-endian, so the first of the three bytes is the lowest and is
            // dropped: 56 34 12 (0x123456) becomes 34 12 (0x1234).
            m_play[2 * i] = char(m_out[3 * i + 1]);
            m_play[2 * i + 1] = char(m_out[3 * i + 2]);
        }
        if (m_player.m_bStop.load())
            return false;
        return m_player.give(m_play.data(), qint64(m_play.size()));
    }

    CSongPlayer &m_player;
    CConvertStage &m_converter;
    unsigned m_nFrameBytes;
    quint64 m_nFramesLeft;
    std::vector<uchar> m_carry, m_out;
    std::vector<char> m_play;
};

CSongPlayer::CSongPlayer(IAudioSink &sink) : m_sink(sink) {}

namespace
{
// The read may be this much slower than measured so far...
constexpr double kRateMargin = 1.25;
// ...and the sound has this much in hand besides: a late page, the output's own start.
constexpr double kSlackSeconds = 0.3;
// Given to the sink in pieces of about this much, as the read would have given them.
constexpr qint64 kHandPiece = 64 * 1024;
} // namespace

bool CSongPlayer::ReadyToSound(qint64 read, qint64 total, double seconds, double playRate)
{
    // With no total to wait for, or everything read, there is nothing to gain by holding the sound
    // back.
    if (total <= 0 || read >= total || playRate <= 0)
        return true;
    // No rate can be measured yet, and the divisions below need both values above zero.
    if (read <= 0 || seconds <= 0)
        return false;
    const double rate = double(read) / seconds;
    const double readLeft = double(total - read) / rate;
    // The last byte is the tightest: the sound reaches it after total / playRate seconds.
    return readLeft * kRateMargin + kSlackSeconds <= double(total) / playRate;
}

// Until the sound starts, buffers collect in m_held and count as accepted; afterwards they go
// straight to the sink. The change happens within a call, through startSound(), which calls back
// into this method.
bool CSongPlayer::give(const char *data, qint64 length)
{
    if (!m_bSounding)
    {
        // Appended before the test, since startSound() plays m_held and this piece must be its
        // last part.
        m_held.append(data, int(length));
        const double seconds = double(m_readClock.nsecsElapsed()) / 1e9;
        if (!ReadyToSound(m_nAvail, m_nTotal, seconds, m_dPlayRate))
            return !m_bStop.load();
        return startSound();
    }
    // Keeps how much had been read when the first buffer went to the sink; -1 stands for no buffer
    // yet.
    if (m_nReadAtFirst < 0)
        m_nReadAtFirst = m_nRead;
    if (!m_sink.write(data, length))
    {
        // A write that fails after a stop is the expected end, so it leaves no error text.
        if (!m_bStop.load())
            m_strError = QCoreApplication::translate("CSongPlayer",
                                                     "The sound output stopped while playing.");
        return false;
    }
    ++m_nBuffers;
    m_nBytes += length;
    // A stop during the write ends the read here, before the next page.
    return !m_bStop.load();
}

bool CSongPlayer::startSound()
{
    // Must be set before the loop: give() would otherwise put the pieces back into m_held.
    m_bSounding = true;
    const QByteArray held = std::move(m_held);
    m_held.clear();
    // 150,000 held bytes go out as 65536, 65536 and 18928. As give() looks at the stop flag after
    // each piece, a stop need not wait for the whole backlog.
    for (qint64 at = 0; at < held.size(); at += kHandPiece)
        if (!give(held.constData() + at, std::min<qint64>(kHandPiece, held.size() - at)))
            return false;
    return true;
}

SAudioFormat CSongPlayer::PlaybackFormat(const SSongFlashLayout &layout)
{
    SAudioFormat format;
    format.sampleRate = 48000;
    // Sources with more than two channels are played as two.
    format.channels = quint16(std::clamp<quint32>(layout.channels, 1, 2));
    format.bitsPerSample = 16;
    return format;
}

void CSongPlayer::stop()
{
    // The flag goes up before the output is stopped, so a write that this cuts short finds it set
    // and give() reports no error.
    m_bStop.store(true);
    State playing = State::Playing;
    // Replaces Playing alone: a playback that has already ended keeps its Done or Failed.
    m_state.compare_exchange_strong(playing, State::Stopped);
    m_sink.stopOutput();
}

// Clears what the last playback left, including m_nTotal, so callers set the total after this
// call. Once it has succeeded, the callers leave through finishPlay(), which sets the final state.
bool CSongPlayer::startSink(const SAudioFormat &format)
{
    m_bStop.store(false);
    m_strError.clear();
    m_nBuffers = 0;
    m_nBytes = 0;
    m_nRead = 0;
    m_nAvail = 0;
    m_nTotal = 0;
    m_nReadAtFirst = -1;
    m_bSounding = false;
    m_held.clear();
    m_readClock.start();
    m_state.store(State::Playing);
    QString why;
    if (m_sink.start(format, why))
        return true;
    m_strError =
        QCoreApplication::translate("CSongPlayer", "No audio output is available: %1").arg(why);
    m_state.store(State::Failed);
    return false;
}

// A stop outranks any other result, so callers may pass a failure that the stop itself caused.
int CSongPlayer::finishPlay(int result)
{
    if (m_bStop.load())
    {
        m_state.store(State::Stopped);
        return SR_STOPPED;
    }
    // The sound may still be held back when the source ends, if ReadyToSound() never agreed; it is
    // played now.
    if (result == SR_OK && !m_bSounding && !startSound())
        result = m_bStop.load() ? int(SR_STOPPED) : kSongFileFailed;
    // Asked again because a stop can arrive while the held sound is being handed over.
    if (m_bStop.load())
    {
        m_state.store(State::Stopped);
        return SR_STOPPED;
    }
    if (result == SR_OK)
    {
        m_sink.drain();
        m_state.store(State::Done);
        return SR_OK;
    }
    m_sink.stopOutput();
    m_state.store(State::Failed);
    return result;
}

// Tries the song library first, then reads the pedal for whatever is still lacking. Both feed the
// same pipe and converter, so the sound runs on across the change.
int CSongPlayer::play(CLooperSongList &songs, unsigned slot, const ProgressFn &progress)
{
    CLooperSongBase *store = songs.song(slot);
    const SSongFlashLayout &layout = songs.layout();
    if (!store || !store->has_song() || layout.channels == 0 || layout.bitsPerSample < 8)
    {
        m_state.store(State::Failed);
        return store ? SR_EMPTY_SONG : SR_BAD_INDEX;
    }
    const SAudioFormat format = PlaybackFormat(layout);
    if (!startSink(format))
        return kSongFileFailed;
    CWave wave;
    wave.SetFormat(quint16(layout.channels), layout.sampleRate, quint16(layout.bitsPerSample));
    const SWaveFormat source = wave.Format();
    m_nTotal = qint64(store->get_song_size());
    // The rate of the source, not of the playback format, because m_nTotal and m_nAvail count
    // source bytes.
    m_dPlayRate = double(source.nAvgBytesPerSec);
    // The division drops an incomplete frame at the song's end.
    const quint64 frames = store->get_song_size() / source.nBlockAlign;
    CConvertStage converter;
    if (!converter.Start(ConversionQuality::Standard, source, 0, frames, format.channels,
                         format.sampleRate))
        return finishPlay(SR_NOT_SUPPORTED);
    CPipe pipe(*this, converter, source.nBlockAlign, frames);

    // A song the library holds plays from there, each block as soon as the pedal confirms
    // it: the sound starts after the first block's queries whatever the song's length.
    qint64 handed = 0; // song bytes given to the pipe
    SLibraryEntry entry;
    CSongLibrary *library = songs.library();
    const SSongKey key = SlotSongKey(songs, slot);
    if (library && library->keepsSongs() && key.valid() && library->find(key, entry) &&
        entry.holdsSong())
    {
        CSha256 hash;
        const qint64 length = store->get_song_size();
        bool refused = false;
        const KnownSongCheck check = ConfirmKnownSong(
            songs, slot, KnownSongOf(*library, entry), ConfirmForm::PerBlock,
            [&](unsigned, const char *data, qint64 n)
            {
                // Hashed before `n` is cut to the song's length, so the sum covers all the bytes
                // handed over here, including any that are not played.
                hash.addData(QByteArray::fromRawData(data, int(n)));
                if (m_bStop.load())
                    return false;
                n = std::min(n, length - handed);
                if (n <= 0)
                    return true;
                m_nRead += n;
                handed += n;
                if (!pipe.take(reinterpret_cast<const quint8 *>(data), unsigned(n)))
                {
                    // Returning false also ends the check unconfirmed; this flag tells a failed
                    // pipe from a song the pedal did not confirm, which is read from the pedal
                    // instead.
                    refused = true;
                    return false;
                }
                if (progress)
                    progress(handed, length);
                return true;
            });
        if (m_bStop.load())
            return finishPlay(SR_STOPPED);
        if (check == KnownSongCheck::Confirmed)
        {
            // The sound is out already; a file that turns out damaged is not used again.
            if (entry.length == length && hash.result().toHex() != entry.sha256)
                library->dropSong(entry);
            else
                library->touch(entry);
            return finishPlay(pipe.finish() ? int(SR_OK) : kSongFileFailed);
        }
        if (refused)
            return finishPlay(kSongFileFailed); // the sink refused
        // Not confirmed (or the file ended short): the pedal is read, from where the library
        // left off.
    }
    // Bytes the pipe already has, to be passed over in the pedal's data. With 100,000 handed and
    // pieces of 65536, the first is skipped whole, and the second loses 34464 bytes and passes on
    // 31072.
    qint64 skip = handed;
    int r = songs.read_song_to(
        slot,
        [&](const quint8 *data, unsigned length)
        {
            // Counts skipped bytes too, as they were read; m_nAvail, counted in the pipe, does not
            // take them twice.
            m_nRead += length;
            if (m_bStop.load())
                return int(SR_STOPPED);
            const unsigned skipped = unsigned(std::min<qint64>(skip, length));
            skip -= skipped;
            if (skipped == length)
                return int(SR_OK);
            return pipe.take(data + skipped, length - skipped)
                       ? int(SR_OK)
                       : (m_bStop.load() ? int(SR_STOPPED) : kSongFileFailed);
        },
        [&](qint64 done, qint64 total)
        {
            if (progress && !m_bStop.load())
                progress(done, total);
        });
    if (r == SR_OK && !pipe.finish())
        r = kSongFileFailed;
    return finishPlay(r);
}

// Opens and checks the file before startSink(), so one that cannot be used never starts the
// output. WAV files read here go through CWaveReader, others through CAudioDecoder; from there on
// both share one loop.
int CSongPlayer::playFile(const QString &path, const ProgressFn &progress)
{
    QFile file(path);
    CWaveReader reader;
    CAudioDecoder decoder;
    SWaveFormat source;
    quint16 subFormat = 0;
    qint64 frames = 0;
    const bool wav = UsesWaveReader(path);
    if (wav)
    {
        if (!file.open(QIODevice::ReadOnly) || !reader.Open(file))
            return kSongNotImported;
        source = reader.Format();
        subFormat = reader.SubFormatTag();
        frames = reader.Frames();
    }
    else
    {
        if (!OpenAudioFile(path, decoder))
            return kSongNotImported;
        source = decoder.Format();
        frames = decoder.Info().frames;
    }
    // The pipe divides by the frame size, so zero must not get through.
    if (frames <= 0 || source.nBlockAlign == 0)
        return kSongNotImported;
    SAudioFormat format;
    format.channels = quint16(std::clamp<int>(source.nChannels, 1, 2));
    if (!startSink(format))
        return kSongFileFailed;
    // With a total of 0 ReadyToSound() agrees at once, so m_dPlayRate need not be set here.
    m_nTotal = 0; // a file reads faster than it plays
    CConvertStage converter;
    if (!converter.Start(ConversionQuality::Standard, source, subFormat, quint64(frames),
                         format.channels, format.sampleRate))
        return finishPlay(kSongNotImported);
    CPipe pipe(*this, converter, source.nBlockAlign, quint64(frames));
    std::vector<uchar> block(size_t(16384) * source.nBlockAlign);
    qint64 left = frames;
    int r = SR_OK;
    while (left > 0 && r == SR_OK)
    {
        if (m_bStop.load())
            return finishPlay(SR_STOPPED);
        const quint32 want = quint32(std::min<qint64>(left, 16384));
        // Both readers count in frames, not bytes; the byte counts below multiply by nBlockAlign.
        const qint64 got =
            wav ? qint64(reader.Read(block.data(), want)) : decoder.ReadPacked(block.data(), want);
        // The file gave fewer frames than it announced. This counts as a failure even though part
        // of it may have been played.
        if (got <= 0)
        {
            r = kSongNotImported;
            break;
        }
        m_nRead += got * source.nBlockAlign;
        left -= got;
        if (!pipe.take(block.data(), unsigned(got * source.nBlockAlign)))
            r = m_bStop.load() ? int(SR_STOPPED) : kSongFileFailed;
        else if (progress)
            progress(frames - left, frames);
    }
    // The converter's remainder is fetched after a complete read alone; if a stop made this fail,
    // finishPlay() still returns SR_STOPPED.
    if (r == SR_OK && !pipe.finish())
        r = kSongFileFailed;
    return finishPlay(r);
}
