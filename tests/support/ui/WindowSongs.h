// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Songs put into and read from the window's pedal directly through its song stores, for the
// window tests that start from a given set of songs.
#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "library/SongLibrary.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"
#include "support/TestSupport.h"
#include "support/ui/TestPedalWindow.h"
#include "ui/PendrelQT.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

// The window the tests drive, on a pedal object of its own that talks through `midi`,
// shown, not connected yet; the update check asks a port on this machine that answers
// nothing.
inline std::unique_ptr<PendrelQT> StartTestWindow(CMidiBackend &midi)
{
    WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
    auto window = std::make_unique<CPedalWindow>(midi, false);
    window->show();
    return window;
}

// A fresh simulated pedal of `model` plugged in, the window connected to it with its song
// list loaded; null when it did not connect.
inline std::shared_ptr<CPedalSimulator> PlugFreshPedal(CSimMidiBackend &backend, PendrelQT &window,
                                                       quint32 model)
{
    window.m_pUSBPort->close();
    auto pedal = std::make_shared<CPedalSimulator>(model);
    backend.plug(pedal);
    window.m_pUSBPort->set_timeout_cap(150);
    if (!window.m_pUSBPort->connect(0))
        return nullptr;
    window.LoadSongInfo();
    return pedal;
}

// Puts `bytes` into slot `slot` and refreshes the list; false when the store refused.
inline bool PutWindowSong(PendrelQT &window, unsigned slot, const QByteArray &bytes)
{
    // Behind the window's back: the song library does not hear of it.
    CSongLibrary *library = window.m_songStore.library();
    window.m_songStore.set_library(nullptr);
    const bool written = window.m_songStore.write_song(slot, bytes.constData(),
                                                       unsigned(bytes.size()), nullptr) == 0;
    window.m_songStore.set_library(library);
    if (!written || window.m_songStore.reload() != 0)
        return false;
    window.FillSongList(0);
    return true;
}

// The song of slot `slot` as the pedal holds it now: empty for none, "unreadable" when the
// read fails.
inline QByteArray WindowSong(PendrelQT &window, unsigned slot)
{
    CLooperSongBase *store = window.m_songStore.song(slot);
    if (!store || !store->has_song())
        return QByteArray();
    QByteArray bytes(int(store->get_song_size()), '\0');
    CSongLibrary *library = window.m_songStore.library();
    window.m_songStore.set_library(nullptr);
    const int r = window.m_songStore.read_song(slot, bytes.data(), unsigned(bytes.size()), nullptr);
    window.m_songStore.set_library(library);
    if (r != 0)
        return "unreadable";
    return bytes;
}

// Selects `row` as a click does.
inline void SelectWindowRow(PendrelQT &window, int row)
{
    window.ui.m_lstSong->setCurrentRow(row);
    window.currentRowChanged(row);
}

// Writes `bytes` as `name` in the test's "files" folder; its path, empty when it failed.
inline QString WriteScratch(const QString &name, const QByteArray &bytes)
{
    const QString dir = TestDir() + "/files";
    QDir().mkpath(dir);
    QFile f(dir + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return f.fileName();
}

inline QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
