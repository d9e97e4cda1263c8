// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Song flash fixtures: byte builders written from the layout tables (not from the stores'
// writers), and a simulated pedal with a connected transport and a song container.

#include "device/CUSBPort.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"
#include "songs/CLooperSongList.h"
#include "support/MidiBackendGuard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

// One model's song flash geometry, as the model table gives it.
struct SFixtureLayout
{
    quint32 modelId;
    unsigned slotCount;
    bool fatPages; // FAT page layout (else loop records)
    quint32 dataBlocks;
    quint32 maxBlocks;
    quint32 blockSize;
    quint32 pageSize;
    quint32 pages;
    quint32 pageData;
    quint32 frame;
    quint32 channels;

    quint32 blockAddress(unsigned block) const { return block * blockSize; }
    quint32 pageAddress(unsigned block, unsigned page) const
    {
        return blockAddress(block) + page * pageSize;
    }
    quint32 fatPageAddress(unsigned slot, unsigned page) const
    {
        return pageAddress(dataBlocks + slot, page);
    }
    unsigned bytesPerBlock() const { return pageData * pages; }
};

// 10002 TEMPO BOX, 10003 SMALL CYCLE, 10004 TAPE DECK, 10005 POCKET UNIT, 10006 DUAL CYCLER.
SFixtureLayout FixtureLayout(quint32 modelId);
QList<quint32> ModelsWithSongs();

// Physical page that holds the i-th page of chain position k (the first block starts with
// its last page).
unsigned ChainPage(const SFixtureLayout &layout, unsigned k, unsigned i);

// A 2624-byte loop record: "looper\0", FF, used, FF, 0000, lastBlock, lastPage, lastFrame,
// 1300 chain entries (unused FFFF), "looper\0", FF.
QByteArray LoopRecordBytes(quint16 lastBlock, quint8 lastPage, quint8 lastFrame,
                           const QVector<quint16> &chain, quint8 used = 1);
// A FAT page of 2M + 9 bytes: "HD", flag, frameCount, M chain entries, 16-bit sum of the
// bytes from the flag to the end of the chain.
QByteArray FatPageBytes(quint32 frameCount, const QVector<quint16> &chain, unsigned maxBlocks,
                        quint8 flag = 0xFF);

// Sets flash bytes of the pedal as given (no NOR rules, not logged).
void StoreFlash(CPedalSimulator &pedal, quint32 address, const QByteArray &bytes,
                quint8 flashType = 1);

// Deterministic "audio" of n bytes.
QByteArray PatternBytes(unsigned n, unsigned seed);

// A pedal plugged into the in-process backend, a transport connected to it, and a song
// container on that transport. Time-outs are capped so that lost replies cost little.
class CSongRig
{
public:
    explicit CSongRig(quint32 modelId, quint32 timeoutCap = 150);
    ~CSongRig();
    CSongRig(const CSongRig &) = delete;
    CSongRig &operator=(const CSongRig &) = delete;

    bool connected() const;
    // Switches the pedal on again after a power cut.
    void powerOn();

    // Song bytes laid out along chain in chain page order, pageData bytes per page.
    void storeSong(const QVector<quint16> &chain, const QByteArray &bytes);
    QByteArray flashSong(const QVector<quint16> &chain, unsigned size) const;
    void storeLoopRecord(unsigned slot, unsigned page, const QByteArray &record);
    void storeFatPage(unsigned slot, unsigned page, const QByteArray &fatPage);
    // Puts a song into slot `slot` in the model's own layout (record at `page`).
    void storeSlotSong(unsigned slot, unsigned page, const QVector<quint16> &chain,
                       const QByteArray &bytes);
    QByteArray readFlash(quint32 address, quint32 length, quint8 flashType = 1) const;
    // Slot `slot` read back after a change from `oldSong` to `newSong`: "old" when it is
    // oldSong, "new" when it starts with newSong (the last frame is padded), "read failed",
    // else `otherwise`.
    QString readBackOutcome(unsigned slot, const QByteArray &oldSong, const QByteArray &newSong,
                            const QString &otherwise);

    // Pages of slot's FAT block read by the logged flash operations (in order).
    QList<int> fatPagesRead(unsigned slot, quint32 length = 2) const;
    std::vector<SSimOp> flashLog() const { return pedal->flashLog(); }
    void clearLog() { pedal->clearLog(); }

    SFixtureLayout layout;
    CSimMidiBackend backend;
    CMidiBackendGuard backendGuard{&backend};
    std::shared_ptr<CPedalSimulator> pedal;
    std::unique_ptr<CUSBPort> port;
    std::unique_ptr<CLooperSongList> songs;
};
