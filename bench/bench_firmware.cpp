// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Cost of the firmware path: opening a package with the largest item table, unpacking an
// image (read, XOR, inflate), and a whole update of one item on the simulated pedal with no
// link latency (erase, chunked write and verify through the device stack).
#include "base/Locations.h"
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "firmware/CFirmwarePackage.h"
#include "firmware/FirmwareUpdate.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <memory>

namespace
{
void PutWord(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void PutSum(QByteArray &b, int at)
{
    quint32 sum = 0;
    for (int i = 0; i < 124; ++i)
        sum += quint8(b[at + i]);
    PutWord(b, at + 124, sum);
}

QByteArray Image(int size)
{
    QByteArray data(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        data[i] = char(i % 5 == 0 ? (x >> 24) : (i >> 10)); // firmware-like: partly compressible
    }
    return data;
}

// A package of `count` items, each with the same map and image, written from the file
// layout (header, records, map text, XORed zlib stream).
QByteArray Package(int count, const QByteArray &map, const QByteArray &image)
{
    uLongf packedSize = compressBound(uLong(image.size()));
    QByteArray packed(int(packedSize), '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef *>(image.constData()), uLong(image.size()), 6);
    packed.resize(int(packedSize));
    for (char &c : packed)
        c = char(quint8(c) ^ CFirmwarePackage::kScrambleKey);

    QByteArray file(128 + 128 * count, '\0');
    file.replace(32, 5, "10002", 5);
    file.replace(112, 11, "Data Number", 11);
    file[123] = char(count);
    PutSum(file, 0);
    const quint32 mapAt = quint32(file.size());
    file += map;
    const quint32 imageAt = quint32(file.size());
    file += packed;
    for (int i = 0; i < count; ++i)
    {
        const int r = 128 + 128 * i;
        PutWord(file, r + 64, mapAt);
        PutWord(file, r + 68, quint32(map.size()));
        PutWord(file, r + 76, quint32(packed.size()));
        PutWord(file, r + 112, imageAt);
        PutWord(file, r + 116, quint32(image.size()));
        PutSum(file, r);
    }
    return file;
}

QString Save(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.path() + "/bench.dat";
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

const QByteArray kMap = "[FLASH 1]\nTYPE=1\nStart Address=0\nEnd Address=0x400000\n"
                        "Sector Size=0x10000\n";
} // namespace

static void BM_OpenPackage99Items(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = Save(dir, Package(99, kMap, Image(4096)));
    CFirmwarePackage package;
    for (auto _ : state)
        benchmark::DoNotOptimize(package.Open(path));
}
BENCHMARK(BM_OpenPackage99Items);

static void BM_DecodeItem(benchmark::State &state)
{
    QTemporaryDir dir;
    const int size = int(state.range(0));
    const QString path = Save(dir, Package(1, kMap, Image(size)));
    CFirmwarePackage package;
    package.Open(path);
    quint32 length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(package.DecodeItem(0, length));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_DecodeItem)->Arg(256 * 1024)->Arg(4 * 1024 * 1024);

// One item erased, written and verified on the simulator, no link latency.
static void BM_UpdateOneItem(benchmark::State &state)
{
    QTemporaryDir dir;
    Locations::SetBaseDir(dir.path());
    const int size = int(state.range(0));
    const QString path = Save(dir, Package(1, kMap, Image(size)));

    CSimMidiBackend backend;
    auto pedal = std::make_shared<CPedalSimulator>(10002, 0x00010000);
    pedal->setSectorSize(1, 0x10000);
    backend.plug(pedal);
    SetMidiBackend(&backend);
    auto port = std::make_unique<CUSBPort>();
    if (!port->connect(0))
    {
        state.SkipWithError("no pedal");
        SetMidiBackend(nullptr);
        return;
    }
    CFirmwarePackage package;
    CFirmwareUpdater updater(package, *port);
    bool ok = true;
    for (auto _ : state)
        ok = updater.UpdateFromPackage(path) && ok;
    if (!ok)
        state.SkipWithError("update failed");
    state.SetBytesProcessed(state.iterations() * size);
    port->close();
    port.reset();
    SetMidiBackend(nullptr);
}
BENCHMARK(BM_UpdateOneItem)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
