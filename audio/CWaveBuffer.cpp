// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "audio/CWaveBuffer.h"

// Frees the owned sample array; Replace frees the old one too, unless handed the same pointer, and
// Release nulls it against double deletion.
CWaveBuffer::~CWaveBuffer()
{
    delete[] m_pData;
}

void CWaveBuffer::Replace(uchar *data, quint32 frames, quint32 frameSize)
{
    if (data != m_pData)
        delete[] m_pData;
    m_pData = data;
    m_nFrames = frames;
    m_nFrameSize = frameSize;
}

void CWaveBuffer::Release()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_nFrames = 0;
}
