// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "library/SongLibrary.h"

#include "base/CommonServices.h"
#include "base/Locations.h"
#include "base/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

// Keeps a folder of songs that were already read, each under a name hashed from its key: a JSON
// description and, where the bytes are kept, the song itself beside it. A writer from begin()
// takes the song piece by piece into a temporary file while it builds the peaks and the hash;
// commit() moves the file into place and only then writes the description. A description with no
// `sha256` says that no song bytes are held, so label and peaks outlive a song that was damaged or
// pruned. Reading checks length and hash first, and the `used` date set by reads and commits
// decides which songs prune() drops first.
const char kKeepSongLibraryKey[] = "/Config/KeepSongLibrary";
const char kLibraryMaxMiBKey[] = "/Config/LibraryMaxMiB";

namespace
{
// EntryFromJson() refuses any other number. Raising it makes the existing descriptions unreadable,
// and prune() then deletes their song files because nothing names them.
constexpr int kEntryFormat = 1;
const char kEntrySuffix[] = ".json";
const char kSongSuffix[] = ".song";
// The leading dot also matters to prune() and totalBytes(): they list "*.song" without hidden
// files, so where a dot hides a file, a song still being written is neither deleted nor counted.
const char kPartialPrefix[] = ".partial-";
constexpr qint64 kDefaultMaxMiB = 4096;

// Four bytes a column, lowest value then highest, in a fixed byte order so that the description
// reads the same on any machine. A column of -2 and 3 becomes FE FF 03 00.
QByteArray PeaksBytes(const SSongPeaks &peaks)
{
    QByteArray out(peaks.columns() * 4, Qt::Uninitialized);
    for (int i = 0; i < peaks.columns(); ++i)
    {
        qToLittleEndian<qint16>(peaks.min[i], out.data() + 4 * i);
        qToLittleEndian<qint16>(peaks.max[i], out.data() + 4 * i + 2);
    }
    return out;
}

SSongPeaks PeaksFrom(const QByteArray &bytes)
{
    SSongPeaks peaks;
    // Rounding down ignores an incomplete last column: 10 bytes give 2 columns, and nothing is
    // read past the end.
    const int n = bytes.size() / 4;
    peaks.min.resize(n);
    peaks.max.resize(n);
    for (int i = 0; i < n; ++i)
    {
        peaks.min[i] = qFromLittleEndian<qint16>(bytes.constData() + 4 * i);
        peaks.max[i] = qFromLittleEndian<qint16>(bytes.constData() + 4 * i + 2);
    }
    return peaks;
}

// A file of the library that is no regular file of its own (a link, a pipe, which would
// hang the program, a folder): said once, on stderr whatever the debug output, and skipped.
void ReportUnusable(const QString &error)
{
    // Both live as long as the program, so a text is printed once however often the file is met;
    // the lock lets several threads report.
    static QMutex lock;
    static QSet<QString> told;
    const QMutexLocker locked(&lock);
    if (!told.contains(error))
    {
        told.insert(error);
        qCritical("Song library: %s", qPrintable(error));
    }
}

// A description: a regular file of the library's own, of a size a description can have.
bool OpenEntry(const QString &path, COwnFile &file)
{
    // A missing description is an ordinary miss and stays silent. exists() follows links and is
    // false for one that points nowhere, hence the second test, which lets such a link go on to be
    // reported.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    QString error;
    if (OpenOwnFile(path, file, 1024 * 1024, error))
        return true;
    ReportUnusable(error);
    return false;
}

// Empty optional fields are left out and read back as empty. For `sha256` that absence is the
// record that no song is held.
QJsonObject EntryToJson(const SLibraryEntry &e)
{
    QJsonObject o;
    o["format"] = kEntryFormat;
    o["modelId"] = qint64(e.key.modelId);
    o["identity3"] = qint64(e.key.identity3);
    o["firmwareVersion"] = qint64(e.firmwareVersion);
    o["slot"] = int(e.key.slot);
    o["record"] = QString::fromLatin1(e.key.record.toHex());
    o["length"] = e.length;
    QJsonArray sums;
    for (const SBlockSum &s : e.sums)
        sums.append(QJsonArray{int(s.block), int(s.sum)});
    o["sums"] = sums;
    if (!e.sha256.isEmpty())
        o["sha256"] = QString::fromLatin1(e.sha256);
    if (!e.label.isEmpty())
        o["label"] = e.label;
    if (!e.peaks.isEmpty())
        o["peaks"] = QString::fromLatin1(PeaksBytes(e.peaks).toBase64());
    if (e.used.isValid())
        o["used"] = e.used.toUTC().toString(Qt::ISODateWithMs);
    return o;
}

// Strict about format, key and block sums, lenient about the rest: a missing label, date or peaks
// only leaves that field empty. On false `e` may be half filled, so callers must not use it.
bool EntryFromJson(const QByteArray &json, SLibraryEntry &e)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o["format"].toInt() != kEntryFormat || !o["record"].isString() || !o["slot"].isDouble())
        return false;
    e = SLibraryEntry();
    // Not toInt(), which returns 0 for a number beyond a signed 32-bit int: 3000000000 would be
    // lost.
    e.key.modelId = quint32(o["modelId"].toVariant().toLongLong());
    e.key.identity3 = quint32(o["identity3"].toVariant().toLongLong());
    e.key.slot = unsigned(o["slot"].toInt());
    e.key.record = QByteArray::fromHex(o["record"].toString().toLatin1());
    e.firmwareVersion = quint32(o["firmwareVersion"].toVariant().toLongLong());
    e.length = o["length"].toVariant().toLongLong();
    for (const QJsonValue &v : o["sums"].toArray())
    {
        const QJsonArray pair = v.toArray();
        if (pair.size() != 2)
            return false;
        e.sums.append(SBlockSum{quint16(pair[0].toInt()), quint16(pair[1].toInt())});
    }
    // A SHA-256 is 64 hex digits. Anything else leaves the field empty, and the entry then counts
    // as one without a song.
    const QByteArray sha = o["sha256"].toString().toLatin1();
    if (sha.size() == 64)
        e.sha256 = sha;
    e.label = o["label"].toString();
    e.peaks = PeaksFrom(QByteArray::fromBase64(o["peaks"].toString().toLatin1()));
    e.used = QDateTime::fromString(o["used"].toString(), Qt::ISODateWithMs);
    return e.key.valid();
}
} // namespace

bool SongLibraryEnabled()
{
    return ReadConfigFlag(kKeepSongLibraryKey, true);
}

void SetSongLibraryEnabled(bool on)
{
    WriteConfig(kKeepSongLibraryKey, on ? "1" : "0");
}

qint64 SongLibraryMaxBytesFromSettings()
{
    // The default alone, 4096 MiB, is 4294967296 bytes, so the count needs 64 bits.
    return ReadConfigNumber(kLibraryMaxMiBKey, kDefaultMaxMiB, 0) * 1024 * 1024;
}

// Names both files of a song. The slashes keep the numbers apart: model 1 with identity 23 gives
// "1/23/", model 12 with identity 3 gives "12/3/". Changing the recipe orphans what is stored,
// since entries() skips a description whose name does not match its key.
QString SSongKey::id() const
{
    CSha256 hash;
    hash.addData(QString("%1/%2/%3/").arg(modelId).arg(identity3).arg(slot).toLatin1());
    hash.addData(record);
    return QString::fromLatin1(hash.result().toHex().left(40));
}

// --- peaks ---

CPeakBuilder::CPeakBuilder(unsigned channels, unsigned bytesPerSample, quint64 frames, int columns)
    : m_nChannels(channels ? channels : 1), m_nBytes(bytesPerSample ? bytesPerSample : 1),
      m_nFrames(frames), m_touched(size_t(frames > 0 ? columns : 0), false)
{
    const int n = frames > 0 ? columns : 0;
    m_peaks.min.fill(0, n);
    m_peaks.max.fill(0, n);
}

// Samples of all channels in a frame fall into the same column. The count goes on even for samples
// past the announced frames, which are otherwise ignored.
void CPeakBuilder::takeSample(qint16 value)
{
    const quint64 frame = m_nSample / m_nChannels;
    ++m_nSample;
    if (frame >= m_nFrames || m_peaks.isEmpty())
        return;
    // With 1000 frames and 200 columns, frame 5 goes to column 1 and frame 999 to column 199, the
    // last. With more columns than frames some get no sample and stay at 0.
    const int column = int(frame * quint64(m_peaks.columns()) / m_nFrames);
    // The first sample sets both ends; otherwise the initial 0 would count as a sample, and a
    // column running from 100 to 200 would show a minimum of 0.
    if (!m_touched[size_t(column)])
    {
        m_touched[size_t(column)] = true;
        m_peaks.min[column] = m_peaks.max[column] = value;
        return;
    }
    m_peaks.min[column] = std::min(m_peaks.min[column], value);
    m_peaks.max[column] = std::max(m_peaks.max[column], value);
}

// Pieces may be cut anywhere, even inside a sample. Between calls `m_carry` holds the start of a
// cut sample, always shorter than a whole one.
void CPeakBuilder::add(const quint8 *data, qint64 length)
{
    const auto sampleOf = [this](const quint8 *s)
    {
        // The top two bytes of a little-endian signed sample (one byte: 8-bit unsigned).
        if (m_nBytes == 1)
            return qint16((int(s[0]) - 128) * 256);
        // For 24 bits the bytes 56 34 FF give 0xFF34, which is -204; the lowest byte is dropped.
        return qint16(quint16(s[m_nBytes - 2]) | quint16(s[m_nBytes - 1]) << 8);
    };
    // Completes the sample the previous piece cut. After a 24-bit piece of 4 bytes one byte is
    // carried, and the next piece's first two bytes finish it.
    while (length > 0 && !m_carry.empty())
    {
        m_carry.push_back(*data++);
        --length;
        if (m_carry.size() == m_nBytes)
        {
            takeSample(sampleOf(m_carry.data()));
            m_carry.clear();
        }
    }
    for (; length >= qint64(m_nBytes); data += m_nBytes, length -= m_nBytes)
        takeSample(sampleOf(data));
    m_carry.insert(m_carry.end(), data, data + length);
}

// --- the store ---

struct CSongLibrary::CWriter::SHash
{
    CSha256 hash;
};

CSongLibrary::CSongLibrary(const QString &dir)
    : m_strDir(dir.isEmpty() ? Locations::DataSubDir("library") : dir)
{
    QDir().mkpath(m_strDir);
}

CSongLibrary::~CSongLibrary() = default;

QDateTime CSongLibrary::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QString CSongLibrary::entryPath(const SSongKey &key) const
{
    return QDir(m_strDir).filePath(key.id() + kEntrySuffix);
}

QString CSongLibrary::songPath(const SSongKey &key) const
{
    return QDir(m_strDir).filePath(key.id() + kSongSuffix);
}

// Reads into a local entry and copies it out only on a full match, so a miss leaves `entry` as it
// was.
bool CSongLibrary::find(const SSongKey &key, SLibraryEntry &entry) const
{
    if (!key.valid())
        return false;
    COwnFile file;
    if (!OpenEntry(entryPath(key), file))
        return false;
    SLibraryEntry read;
    // The name is derived from the key, but only the key inside counts.
    if (!EntryFromJson(file.readAll(), read) || read.key.modelId != key.modelId ||
        read.key.identity3 != key.identity3 || read.key.slot != key.slot ||
        read.key.record != key.record)
        return false;
    entry = read;
    return true;
}

// Opens and parses each description on every call, including those that hold no song.
QList<SLibraryEntry> CSongLibrary::entries() const
{
    QList<SLibraryEntry> out;
    const QStringList names =
        QDir(m_strDir).entryList({QString("*") + kEntrySuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names)
    {
        COwnFile file;
        SLibraryEntry e;
        // The name must follow from the key inside. Otherwise a renamed or copied description
        // would be listed, and saving or removing it by its key would act on another file.
        if (OpenEntry(QDir(m_strDir).filePath(name), file) && EntryFromJson(file.readAll(), e) &&
            e.key.id() + kEntrySuffix == name)
            out.append(e);
    }
    return out;
}

QList<SLibraryEntry> CSongLibrary::entriesOfSlot(const SSongKey &key) const
{
    QList<SLibraryEntry> out;
    for (const SLibraryEntry &e : entries())
        if (e.key.sameSlot(key))
            out.append(e);
    return out;
}

bool CSongLibrary::save(const SLibraryEntry &entry)
{
    // Whole or not at all: a full disk leaves the old description, never a cut one.
    QString error;
    return SaveWholeFile(entryPath(entry.key), QJsonDocument(EntryToJson(entry)).toJson(), error);
}

// The result speaks of the description only, as a description without a song file is normal.
bool CSongLibrary::remove(const SSongKey &key)
{
    QFile::remove(songPath(key));
    return QFile::remove(entryPath(key));
}

// Lets a label or peaks be stored for a song whose bytes were never kept.
SLibraryEntry CSongLibrary::entryOrNew(const SSongKey &key) const
{
    SLibraryEntry entry;
    if (!find(key, entry))
    {
        entry = SLibraryEntry();
        entry.key = key;
    }
    return entry;
}

// A blank label trims to nothing and so removes the stored one.
bool CSongLibrary::setLabel(const SSongKey &key, const QString &label)
{
    if (!key.valid())
        return false;
    SLibraryEntry entry = entryOrNew(key);
    entry.label = label.trimmed();
    return save(entry);
}

bool CSongLibrary::setPeaks(const SSongKey &key, const SSongPeaks &peaks)
{
    if (!key.valid())
        return false;
    SLibraryEntry entry = entryOrNew(key);
    entry.peaks = peaks;
    return save(entry);
}

// A failed save is ignored: the old description stays, and only the newer date is lost.
void CSongLibrary::touch(SLibraryEntry &entry)
{
    entry.used = now();
    save(entry);
}

// Hashes the whole file, so it costs a full read. A mismatch or a missing file drops the song and
// changes the caller's `entry` too; when songs are not kept it returns false and drops nothing.
bool CSongLibrary::checkSong(SLibraryEntry &entry)
{
    if (!entry.holdsSong() || !keepsSongs())
        return false;
    COwnFile file;
    CSha256 hash;
    QString error;
    const bool opened = OpenOwnFile(songPath(entry.key), file, -1, error);
    if (opened && file.size() == entry.length && hash.addData(&file) &&
        hash.result().toHex() == entry.sha256)
        return true;
    // Closed before dropSong() deletes the file, which some systems refuse while it is open.
    file.close();
    if (!opened && (QFileInfo::exists(songPath(entry.key)) || IsLink(songPath(entry.key))))
        ReportUnusable(error);
    dropSong(entry);
    return false;
}

void CSongLibrary::dropSong(SLibraryEntry &entry)
{
    // Damaged or gone: the song is read from the pedal instead; what the user gave it stays.
    qWarning("Song library: '%s' is damaged; dropped", qPrintable(songPath(entry.key)));
    QFile::remove(songPath(entry.key));
    entry.sha256.clear();
    save(entry);
}

// Pass `checked` only right after checkSong() succeeded; it saves hashing the file a second time.
// A false result can come after `sink` took some pieces, so the receiver must be able to discard
// them.
bool CSongLibrary::readSong(SLibraryEntry &entry,
                            const std::function<bool(const char *, qint64)> &sink, bool checked)
{
    if (!checked && !checkSong(entry))
        return false;
    COwnFile file;
    QString error;
    if (!OpenOwnFile(songPath(entry.key), file, -1, error))
    {
        ReportUnusable(error);
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    qint64 left = entry.length;
    while (left > 0)
    {
        // Never reads beyond the described length. Zero means the file ended early and must stop
        // the loop as an error does, or it would not end.
        const qint64 n = file.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
        if (n <= 0 || !sink(buffer.data(), n))
            return false;
        left -= n;
    }
    touch(entry);
    return true;
}

// Feed the writer with add(), then call commit(). A writer destroyed before commit() leaves the
// stored entries as they were.
std::unique_ptr<CSongLibrary::CWriter> CSongLibrary::begin(unsigned channels,
                                                           unsigned bytesPerSample, quint64 frames)
{
    return std::unique_ptr<CWriter>(
        new CWriter(*this, channels, bytesPerSample, frames, keepsSongs()));
}

CSongLibrary::CWriter::CWriter(CSongLibrary &library, unsigned channels, unsigned bytesPerSample,
                               quint64 frames, bool keepBytes)
    : m_library(library), m_peaks(channels, bytesPerSample, frames), m_hash(new SHash)
{
    if (!keepBytes)
        return;
    // A hidden name until the song is whole; removed with the writer otherwise.
    m_file = std::make_unique<QTemporaryFile>(
        QDir(library.dir()).filePath(QString(kPartialPrefix) + "XXXXXX" + kSongSuffix));
    // Not an error for the caller: the writer goes on without a file, and commit() still saves the
    // peaks.
    if (!m_file->open())
        m_file.reset();
}

CSongLibrary::CWriter::~CWriter() = default;

// After a failed write the remaining pieces still feed the peaks, which need no disk.
void CSongLibrary::CWriter::add(const quint8 *data, qint64 length)
{
    if (length <= 0)
        return;
    m_peaks.add(data, length);
    m_nTaken += length;
    if (!m_file || m_bFailed)
        return;
    m_hash->hash.addData(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(length)));
    if (m_file->write(reinterpret_cast<const char *>(data), length) != length)
        m_bFailed = true;
}

// The result tells whether the description was saved, not whether the song's bytes were kept.
bool CSongLibrary::CWriter::commit(SLibraryEntry entry)
{
    // Reading the same song again keeps the label the user gave it, unless the caller brings a new
    // one.
    SLibraryEntry earlier;
    if (m_library.find(entry.key, earlier) && entry.label.isEmpty())
        entry.label = earlier.label;
    entry.peaks = m_peaks.peaks();
    entry.used = m_library.now();
    // Whatever the caller passed, the hash is set only once the file bears its final name.
    entry.sha256.clear();
    const QString target = m_library.songPath(entry.key);
    // The description about to be written names no song until this one is in place.
    QFile::remove(target);
    // Bytes taken, described length and size on disk must all agree; a song cut short is saved
    // with peaks but no bytes.
    if (m_file && !m_bFailed && m_nTaken == entry.length && m_file->flush() &&
        m_file->error() == QFile::NoError && m_file->size() == m_nTaken)
    {
        m_file->close();
        // rename(2): whatever the name holds by now is replaced, never written through.
        if (std::rename(QFile::encodeName(m_file->fileName()).constData(),
                        QFile::encodeName(target).constData()) == 0)
        {
            // The file is the library's now, no longer a temporary one to delete with its object.
            m_file->setAutoRemove(false);
            entry.sha256 = m_hash->hash.result().toHex();
        }
    }
    // Deletes the temporary file if it was not moved.
    m_file.reset();
    // The slot holds this song now: what the library knew of the slot before is gone.
    for (const SLibraryEntry &other : m_library.entriesOfSlot(entry.key))
        if (other.key.record != entry.key.record)
            m_library.remove(other.key);
    // Comes after the rename: for a key new to the library, a crash in between leaves only an
    // unnamed song file, which prune() removes.
    const bool saved = m_library.save(entry);
    if (entry.holdsSong())
        m_library.prune();
    return saved;
}

// Counts the files on disk, whereas prune() adds up the lengths in the descriptions.
qint64 CSongLibrary::totalBytes() const
{
    qint64 total = 0;
    const QFileInfoList files =
        QDir(m_strDir).entryInfoList({QString("*") + kSongSuffix}, QDir::Files);
    for (const QFileInfo &f : files)
        total += f.size();
    return total;
}

// Drops song bytes only; descriptions stay with their labels and peaks. With a limit of 100 and
// songs of 60, 50 and 40, oldest first, the total of 150 falls to 90 after the first, and the
// result is 1. Unnamed files removed on the way are not counted.
int CSongLibrary::prune()
{
    QList<SLibraryEntry> all = entries();
    // Song files no description names are left by a crash between the two writes.
    QSet<QString> named;
    for (const SLibraryEntry &e : all)
        if (e.holdsSong())
            named.insert(e.key.id() + kSongSuffix);
    const QStringList songFiles =
        QDir(m_strDir).entryList({QString("*") + kSongSuffix}, QDir::Files);
    for (const QString &name : songFiles)
        if (!named.contains(name))
            QFile::remove(QDir(m_strDir).filePath(name));

    // Least recently used first, which is the order in which songs are given up.
    std::sort(all.begin(), all.end(),
              [](const SLibraryEntry &a, const SLibraryEntry &b) { return a.used < b.used; });
    qint64 total = 0;
    for (const SLibraryEntry &e : all)
        total += e.holdsSong() ? e.length : 0;
    int removed = 0;
    for (SLibraryEntry &e : all)
    {
        if (total <= m_nMaxBytes)
            break;
        if (!e.holdsSong())
            continue;
        QFile::remove(songPath(e.key));
        total -= e.length;
        e.sha256.clear();
        save(e);
        ++removed;
    }
    return removed;
}

// Built on the first call, not at program start, so the data folder is looked up and created only
// then.
CSongLibrary &DefaultSongLibrary()
{
    static CSongLibrary library;
    return library;
}
