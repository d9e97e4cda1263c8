#pragma once

#include <QtGlobal>

// Placeholder until the WAV codec lands.
class CWave
{
public:
    CWave() = default;
    bool SetFormat(int channels, int samplesPerSec, int bitsPerSample)
    {
        Q_UNUSED(channels);
        Q_UNUSED(samplesPerSec);
        Q_UNUSED(bitsPerSample);
        return true;
    }
};
