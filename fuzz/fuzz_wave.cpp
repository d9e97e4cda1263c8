// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// WAV reading and conversion to the pedal's format and back to the export format.
#include "FuzzSupport.h"

#include "audio/CWave.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CWave wave;
    if (!wave.Read(buffer))
        return 0;
    // Keep the work bounded: a fuzzed header may claim any rate.
    if (wave.Frames() > 200000)
        return 0;
    if (wave.Convert(2, 46875))
        wave.Convert(1, 48000);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    wave.Write(sink);
    return 0;
}
