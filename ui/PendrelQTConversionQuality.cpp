// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The conversion quality item of the song list's menu.
#include "ui/PendrelQT.h"

#include "audio/HighQualityConverter.h"

#include <QAction>
#include <QMenu>

void PendrelQT::InitConversionQualityItem()
{
    m_actHighQuality = new QAction(tr("High-quality conversion"), this);
    m_actHighQuality->setObjectName("m_actHighQuality");
    m_actHighQuality->setCheckable(true);
    m_actHighQuality->setChecked(StoredConversionQuality() == ConversionQuality::High);
    connect(
        m_actHighQuality, &QAction::toggled, this,
        [](bool high)
        { StoreConversionQuality(high ? ConversionQuality::High : ConversionQuality::Standard); });
    // The setting may have changed behind the window's back (pendrel-cli, an edited file).
    connect(m_menuSong, &QMenu::aboutToShow, this,
            [this] {
                m_actHighQuality->setChecked(StoredConversionQuality() == ConversionQuality::High);
            });
    AddSongMenuAction(SongMenuSection::Options, m_actHighQuality);
}
