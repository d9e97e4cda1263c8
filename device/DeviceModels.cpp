// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/DeviceModels.h"

// Holds the constant tables of pedal models and song flash layouts; the lookups scan the rows by
// model id and return pointers into these tables, so callers free nothing.
const SSongFlashLayout g_songLayoutA = {0, 1970, 160, 0x40000, 4096, 64, 4032, 46875, 1, 24, 192};
// A page's data holds whole frames (2046 / 186 = 11), and a block is its pages: 64 * 2048 =
// 0x20000.
const SSongFlashLayout g_songLayoutB = {0, 1980, 650, 0x20000, 2048, 64, 2046, 46875, 1, 24, 186};
const SSongFlashLayout g_songLayoutC = {0, 1980, 650, 0x40000, 4096, 64, 4092, 46875, 2, 24, 372};

const SDeviceModel g_deviceModels[kDeviceModelCount] = {
    {0xFFFFFFFFu, "Unknown Device", 0, NoSongStore, nullptr, 0},
    {10001, "ZR-07", 0, NoSongStore, nullptr, 1},
    {10002, "TEMPO BOX", 30, FatPageStore, &g_songLayoutA, 0},
    {10003, "SMALL CYCLE", 1, LoopRecordStore, &g_songLayoutB, 0},
    {10004, "TAPE DECK", 1, LoopRecordStore, &g_songLayoutB, 0},
    {10005, "POCKET UNIT", 1, LoopRecordStore, &g_songLayoutB, 0},
    {10006, "DUAL CYCLER", 1, LoopRecordStore, &g_songLayoutC, 0},
    {10007, "ZR-07", 0, NoSongStore, nullptr, 1},
    {10008, "ZR-07", 0, NoSongStore, nullptr, 1},
};

const SDeviceModel *find_device_model(quint32 modelId)
{
    for (const SDeviceModel &row : g_deviceModels)
    {
        if (row.modelId == modelId)
            return &row;
    }
    return nullptr;
}

bool ModelKeepsSongs(const SDeviceModel *model)
{
    // The row for 0xFFFFFFFF is a real match, so a non-null model may still be unidentified.
    return model && model->modelId != kUnknownModelId && model->songSlotCount != 0;
}

const SSongFlashLayout *SongLayoutOf(quint32 modelId)
{
    const SDeviceModel *model = find_device_model(modelId);
    // Null has two causes: 10001 has a row without a layout, 10009 has no row.
    return model ? model->songLayout : nullptr;
}
