// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QtGlobal>

// The sample bytes of one sound: whole frames, channels interleaved, owned by the buffer.
class CWaveBuffer
{
public:
    CWaveBuffer() = default;
    virtual ~CWaveBuffer();

    CWaveBuffer(const CWaveBuffer &) = delete;
    CWaveBuffer &operator=(const CWaveBuffer &) = delete;

    // Takes ownership of `data` (allocated with new[], `frames` x `frameSize` bytes, or
    // null), releasing the array held so far.
    void Replace(uchar *data, quint32 frames, quint32 frameSize);
    // Drops the samples; the frame size stays.
    void Release();

    quint64 ByteCount() const { return quint64(m_nFrameSize) * m_nFrames; }

    quint32 m_nFrameSize = 0; // bytes per frame, the block align of the format
    uchar *m_pData = nullptr;
    quint32 m_nFrames = 0;
};
