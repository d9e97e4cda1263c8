// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// What the program is about to change in a slot's FAT block, kept on disk until the change
// is complete, so that an import or a delete cut off by an unplug or a crash can be finished
// at the next connection. A fingerprint of every data block involved ties it to the pedal
// it was written for: another pedal (other data in flash) never matches.
struct SJournalBlock
{
    quint16 block = 0;
    quint32 length = 0; // song bytes in the block (its last audio frame padded)
    quint16 sum = 0;    // 16-bit sum of the whole block as the pedal's checksum query gives it
};

struct SSongJournal
{
    enum Kind
    {
        Import,
        Delete
    };
    Kind kind = Import;
    quint32 modelId = 0;
    unsigned slot = 0;    // from 0
    QByteArray oldRecord; // the record the slot showed before; empty when none
    QByteArray newRecord; // the record being written; empty for a delete
    // Import: the new song's blocks. Delete: the blocks of the song being deleted.
    QVector<SJournalBlock> blocks;
};

struct SSongFlashLayout;

namespace SongJournal
{
QString Path(); // in Locations::DataDir()
// Replaces the journal on disk (written whole or not at all); false with `error`
// ("Cannot write '...': No space left on device") when it could not, the old one kept.
bool Write(const SSongJournal &journal, QString &error);
bool Write(const SSongJournal &journal);
// Whether a journal of about `bytes` can be written now (a probe file of that size in the
// journal's folder, removed again); false with `error` when the disk refuses it.
bool CanWrite(qint64 bytes, QString &error);
// The text of a journal, and its parse: every field of the right type and within what any
// pedal can hold; an import without its blocks' fingerprints is refused.
QByteArray ToJson(const SSongJournal &journal);
bool FromJson(const QByteArray &json, SSongJournal &journal, QString &error);
// Whether the journal can be meant for a pedal with `slotCount` slots of `layout` whose records
// are `recordBytes` long: slot, blocks, lengths and record sizes in range.
bool FitsLayout(const SSongJournal &journal, const SSongFlashLayout &layout, unsigned slotCount,
                unsigned recordBytes, QString &error);
// False when there is none or it cannot be read (`error` says why when there is one).
bool Read(SSongJournal &journal, QString &error);
bool Read(SSongJournal &journal);
bool Pending();
void Discard();
// "The last import into Song 002 was interrupted." and the like.
QString Describe(const SSongJournal &journal);
} // namespace SongJournal
