// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QtGlobal>

// The pedal models this program knows, looked up by the model id the pedal reports.

enum SongStoreKind
{
    LoopRecordStore = 0, // CLooperSongOld stores
    FatPageStore = 1,    // CLooperSongFile stores
    NoSongStore = 2
};

// Where and how a model keeps its songs in flash.
struct SSongFlashLayout
{
    quint32 baseAddress;
    quint32 dataBlockCount;
    quint32 maxSongBlocks;
    quint32 blockSize;
    quint32 pageSize;
    quint32 pagesPerBlock;
    quint32 pageDataSize;
    quint32 sampleRate;
    quint32 channels;
    quint32 bitsPerSample;
    quint32 frameSize;
};

struct SDeviceModel
{
    quint32 modelId; // 0xFFFFFFFF: the row for unidentified pedals
    char name[64];
    quint32 songSlotCount;
    quint32 songStoreKind;              // SongStoreKind
    const SSongFlashLayout *songLayout; // null exactly when the model keeps no songs
    quint32 rawModeSwitch;              // 1: send the raw switch command and ask for a replug
};

constexpr int kDeviceModelCount = 9;
constexpr quint32 kUnknownModelId = 0xFFFFFFFFu;

extern const SSongFlashLayout g_songLayoutA;
extern const SSongFlashLayout g_songLayoutB;
extern const SSongFlashLayout g_songLayoutC;
extern const SDeviceModel g_deviceModels[kDeviceModelCount];

// The first row whose modelId equals `modelId`, or null.
const SDeviceModel *find_device_model(quint32 modelId);

// Whether `model` (may be null) is an identified pedal with song slots: the song tab, the
// song verbs and the song list are for these alone.
bool ModelKeepsSongs(const SDeviceModel *model);
// The flash layout of the songs of model `modelId`; null when the table has no such model
// or it keeps no songs.
const SSongFlashLayout *SongLayoutOf(quint32 modelId);
