// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/QtAudioSink.h"

#include <QtGlobal>

#if QT_VERSION_MAJOR >= 6
#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#else
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#endif
#include <QAudioFormat>
#include <QCoreApplication>

// The bytes handed over and not yet pulled by the device, read in order.
class CQtAudioSink::CQueue : public QIODevice
{
public:
    // Adds bytes at the back and signals readyRead, so whoever reads this queue learns that there
    // is more. readData() takes from the front by moving m_nRead and leaves the bytes in place;
    // they go here, in bulk.
    void append(const char *data, qint64 length)
    {
        // Drop what was read already once it is large, so the queue does not keep a
        // whole song.
        if (m_nRead > (1 << 20) && m_nRead * 2 > m_bytes.size())
        {
            // With 3,000,000 bytes read of 5,000,000 held, the front goes and 2,000,000 stay.
            // Because more than half must have been read, a removal moves fewer bytes than it
            // drops.
            m_bytes.remove(0, int(m_nRead));
            // Goes with the removal: an old offset on the shortened array would skip unplayed
            // bytes.
            m_nRead = 0;
        }
        m_bytes.append(data, int(length));
        emit readyRead();
    }
    // Leaves m_bDrained as it is; start() resets that itself.
    void clear()
    {
        m_bytes.clear();
        m_nRead = 0;
    }
    qint64 pending() const { return m_bytes.size() - m_nRead; }
    bool m_bDrained = false;

    bool isSequential() const override { return true; }
    // A sequential device has to add the base class's count, which covers bytes QIODevice has
    // buffered itself.
    qint64 bytesAvailable() const override { return pending() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, pending());
        if (n > 0)
        {
            memcpy(data, m_bytes.constData() + m_nRead, size_t(n));
            m_nRead += n;
        }
        // An empty queue gives 0, not -1: nothing to read just now, but not the end, since
        // append() may bring more.
        return n;
    }
    // Bytes come in through append() alone; the QIODevice side is for reading.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_nRead = 0;
};

// Qt 6 renamed the output to QAudioSink and its device to QAudioDevice, whose name is its
// description.
#if QT_VERSION_MAJOR >= 6
class CQtAudioSink::COutput : public QAudioSink
{
public:
    using QAudioSink::QAudioSink;
};
namespace
{
using AudioDevice = QAudioDevice;
QString DeviceName(const QAudioDevice &device)
{
    return device.description();
}
} // namespace
#else
class CQtAudioSink::COutput : public QAudioOutput
{
public:
    using QAudioOutput::QAudioOutput;
};
namespace
{
using AudioDevice = QAudioDeviceInfo;
QString DeviceName(const QAudioDeviceInfo &device)
{
    return device.deviceName();
}
} // namespace
#endif

CQtAudioSink::CQtAudioSink() : m_queue(new CQueue) {}

// The output pulls from the queue, so it is stopped while the queue still exists.
CQtAudioSink::~CQtAudioSink()
{
    stopOutput();
}

bool CQtAudioSink::start(const SAudioFormat &format, QString &error)
{
    stopOutput();
    // Has to follow stopOutput(), which sets the flag; left set, write() would refuse all data.
    m_bStopped = false;
    m_format = format;
    m_queue->clear();
    // A drain() from the sound before would let finished() report the end before the first byte
    // arrives.
    m_queue->m_bDrained = false;
    QAudioFormat qformat;
    qformat.setSampleRate(int(format.sampleRate));
    qformat.setChannelCount(int(format.channels));
#if QT_VERSION_MAJOR >= 6
    if (format.bitsPerSample != 16)
    {
        error = QCoreApplication::translate("QtAudioSink", "the sound is not 16-bit");
        return false;
    }
    qformat.setSampleFormat(QAudioFormat::Int16);
    const AudioDevice device = QMediaDevices::defaultAudioOutput();
#else
    qformat.setSampleSize(int(format.bitsPerSample));
    qformat.setCodec(QStringLiteral("audio/pcm"));
    qformat.setByteOrder(QAudioFormat::LittleEndian);
    qformat.setSampleType(QAudioFormat::SignedInt);
    const AudioDevice device = QAudioDeviceInfo::defaultOutputDevice();
#endif
    if (device.isNull())
    {
        error = QCoreApplication::translate("QtAudioSink", "this computer has no sound output");
        return false;
    }
    if (!device.isFormatSupported(qformat))
    {
        error = QCoreApplication::translate("QtAudioSink",
                                            "%1 cannot play %2 Hz, %3 channel 16-bit sound")
                    .arg(DeviceName(device))
                    .arg(format.sampleRate)
                    .arg(format.channels);
        return false;
    }
    m_output.reset(new COutput(device, qformat));
    // Opened before the output starts, as QIODevice refuses reads on a closed device.
    m_queue->open(QIODevice::ReadOnly);
    m_output->start(m_queue.get());
    if (m_output->error() != QAudio::NoError)
    {
        error = QCoreApplication::translate("QtAudioSink", "the sound output did not start");
        // Without an output, write() returns false and finished() returns true, as after the
        // earlier failures.
        m_output.reset();
        return false;
    }
    return true;
}

// True means queued, not played: the call does not wait for the device.
bool CQtAudioSink::write(const char *data, qint64 length)
{
    // An underrun is the device having run dry for a moment: what comes now plays on. Only
    // a real failure ends the playing.
    if (m_bStopped || !m_output ||
        (m_output->error() != QAudio::NoError && m_output->error() != QAudio::UnderrunError))
        return false;
    m_queue->append(data, length);
    return true;
}

// Only marks that no more bytes will come. What is queued plays on, and finished() waits for it.
void CQtAudioSink::drain()
{
    m_queue->m_bDrained = true;
}

// Ends the sound at once and drops what is still queued. May be called again or before any
// start(): the queue exists from the constructor on, and the output is checked.
void CQtAudioSink::stopOutput()
{
    m_bStopped = true;
    if (m_output)
    {
        m_output->stop();
        m_output.reset();
    }
    m_queue->clear();
    if (m_queue->isOpen())
        m_queue->close();
}

qint64 CQtAudioSink::playedBytes() const
{
    if (!m_output)
        return 0;
    const qint64 usecs = m_output->processedUSecs();
    // 1,500,000 microseconds at 44100 Hz are 66150 frames, or 264600 bytes at 4 bytes a frame.
    // Dividing before the last factor keeps the result on a whole frame.
    return usecs * qint64(m_format.sampleRate) / 1000000 * qint64(m_format.frameBytes());
}

bool CQtAudioSink::finished() const
{
    if (!m_output || m_bStopped)
        return true;
    if (m_output->error() != QAudio::NoError && m_output->error() != QAudio::UnderrunError)
        return true;
    // An idle device alone may just have run dry, and an empty queue alone may leave sound in the
    // device's buffer. So it takes all three: drained, nothing pending, and the output at rest.
    return m_queue->m_bDrained && m_queue->pending() == 0 &&
           (m_output->state() == QAudio::IdleState || m_output->state() == QAudio::StoppedState);
}
