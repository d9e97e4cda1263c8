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

namespace SongJournal
{
QString Path(); // in Locations::DataDir()
// Replaces the journal on disk (written whole or not at all).
bool Write(const SSongJournal &journal);
// False when there is none or it cannot be read.
bool Read(SSongJournal &journal);
bool Pending();
void Discard();
// "The last import into Song 002 was interrupted." and the like.
QString Describe(const SSongJournal &journal);
} // namespace SongJournal
