// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/CommonServices.h"

#include "base/Locations.h"
#include "base/Prompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>

#include <QtGlobal>
#if QT_VERSION_MAJOR >= 6
#include <QStringDecoder>
#include <QStringEncoder>
#else
#include <QTextCodec>
#endif
#include <QVariant>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
QString g_appDir; // filled on first use

QString NotRegularText(const QString &path)
{
    return QCoreApplication::translate("Files", "'%1' is not a regular file (a folder, a "
                                                "named pipe or a device)")
        .arg(QDir::toNativeSeparators(path));
}
} // namespace

// The format goes through vasprintf, so text that may hold a percent sign, such as a path or a
// finished error message, belongs in the QString overload, which shows it as it is. Arguments for
// %s are read as UTF-8.
void ShowMessage(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    Prompts().showMessage(text);
}

void ShowMessage(const QString &text)
{
    Prompts().showMessage(text);
}

void ShowInformation(const QString &text)
{
    Prompts().showInformation(text);
}

// Tells the user about a failure itself, so a caller only passes the false on and shows nothing
// more.
bool OpenFileChecked(const QString &path, QFile &file, QIODevice::OpenMode mode)
{
    // A file to read is a regular file: a named pipe or a device would hang or never end.
    if (mode == QIODevice::ReadOnly && !IsRegularOrMissing(path))
    {
        QString error;
        // Called for its error text: the path is already known to be no regular file, and this
        // attempt words the reason. The -1 sets no size limit.
        OpenRegularFile(path, file, -1, error);
        ShowMessage(error);
        return false;
    }
    file.setFileName(path);
    if (file.open(mode))
        return true;
    ShowMessage(OpenFileFailedText(path));
    return false;
}

// Works out the reason after the fact by looking at the path again, from the narrowest cause to
// the widest. The order matters: a name that is too long or a missing folder also makes the file
// look missing, so those two are tested before plain absence.
QString OpenFileFailedText(const QString &path)
{
    const QFileInfo info(path);
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    if (NameTooLong(path))
        return QCoreApplication::translate("Files", "Cannot open '%1': the name is too long")
            .arg(native);
    if (!info.absoluteDir().exists())
        return QCoreApplication::translate("Files",
                                           "Cannot open '%1': the folder '%2' does not exist")
            .arg(native, QDir::toNativeSeparators(info.absolutePath()));
    // A link whose target is gone does not count as existing, yet the name is there, so it falls
    // through to the general message instead of "does not exist".
    if (!info.exists() && !info.isSymLink())
        return QCoreApplication::translate("Files", "Cannot open '%1': it does not exist")
            .arg(native);
    return QCoreApplication::translate("Files",
                                       "Open file '%1' failed, it may be occupied by other process")
        .arg(QFileInfo(path).fileName());
}

bool ReadFileRange(const QString &path, quint32 offset, quint32 length, char *buffer)
{
    QFile file;
    if (!OpenFileChecked(path, file, QIODevice::ReadOnly))
        return false;
    file.seek(offset);
    file.read(buffer, length);
    file.close();
    return true;
}

// Takes one of two routes. A device or pipe is opened and written in place; a regular or missing
// file goes through SaveWholeFile, which replaces it as a whole. Either way a failure has been
// shown to the user by the time false is returned.
bool WriteFileData(const QString &path, const char *data, quint32 length)
{
    // Wraps the caller's memory without copying it, so `data` has to stay valid until this
    // function returns.
    const QByteArray bytes = QByteArray::fromRawData(data, int(length));
    QString error;
    // A link is kept out of this branch even when it points to a device: it goes on to
    // SaveWholeFile, which refuses links on Unix.
    if (!IsLink(path) && !IsRegularOrMissing(path))
    {
        // A device is written into as it is (a save file would be renamed over it); a pipe
        // without a reader is refused at once instead of waited on.
        bool ok = false;
#ifdef Q_OS_UNIX
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        COwnFile stream(path); // keeps its name on the descriptor
        if (fd < 0)
            error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
        else if (!stream.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                              QFileDevice::AutoCloseHandle))
        {
            ::close(fd);
            error = WriteFailedText(path, stream.errorString());
        }
        else
        {
            // Non-blocking mode was wanted for the open alone. Left on, a slow device could refuse
            // a write with EAGAIN, which WriteChecked would report as a failure.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            ok = WriteChecked(stream, data, length, error);
        }
#else
        QFile stream(path);
        ok = stream.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
             WriteChecked(stream, data, length, error);
        if (!ok && error.isEmpty())
            error = WriteFailedText(path, stream.errorString());
#endif
        if (!ok)
            ShowMessage(error);
        return ok;
    }
    // A full disk must not pass for a written file: the firmware update reads it back.
    if (SaveWholeFile(path, bytes, error))
        return true;
    // When the path itself is the trouble, OpenFileFailedText names the long name or the missing
    // folder, which tells the user more than the system's reason for the failed save.
    const QFileInfo info(path);
    ShowMessage(NameTooLong(path) || !info.absoluteDir().exists() ? OpenFileFailedText(path)
                                                                  : error);
    return false;
}

QString WriteFailedText(const QString &path, const QString &reason)
{
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // the path is not mistaken for the place of the reason.
    return QCoreApplication::translate("Files", "Cannot write '%1': %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

bool OpenSaveFile(QSaveFile &file, QString &error)
{
    // Unbuffered, so that a refused write shows up in the write call that caused it and not later
    // in a flush.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    error = WriteFailedText(file.fileName(), file.errorString());
    return false;
}

// Repeats the write until all bytes are taken, since one call may accept only a part: with length
// 100 and a first write of 60, the next starts at byte 60 and asks for 40. A length of 0 succeeds
// without writing. On failure the file stays open, and the caller has to close or cancel it.
bool WriteChecked(QFileDevice &file, const char *data, qint64 length, QString &error)
{
    qint64 done = 0;
    while (done < length)
    {
        // Cleared so that a nonzero value afterwards comes from this write and not from an earlier
        // call.
        errno = 0;
        const qint64 n = file.write(data + done, length - done);
        if (n <= 0)
        {
            // Saved before anything else runs, because later library calls may change errno. The
            // system's reason is preferred over Qt's text when there is one.
            const int err = errno;
            QString reason = file.errorString();
            if (err != 0)
                reason = QString::fromLocal8Bit(std::strerror(err));
            error = WriteFailedText(file.fileName(), reason);
            return false;
        }
        done += n;
    }
    return true;
}

// Publishes a save file only if exactly `expected` bytes reached it. Each check before the final
// commit discards the scratch file on failure, so the old target stays; the size check after that
// commit can still return false when the target has already been replaced.
bool CommitChecked(QSaveFile &file, qint64 expected, QString &error)
{
    const QString path = file.fileName();
    // Whatever Qt buffered goes out now, where its failure is seen.
    if (file.isOpen() && !file.flush())
    {
        error = WriteFailedText(path, file.errorString());
        // After cancelWriting, commit does not publish anything: it removes the temporary file and
        // leaves the target as it was. The same pair ends the other early failures.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (file.error() != QFileDevice::NoError)
    {
        error = WriteFailedText(path, file.errorString());
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (file.isOpen() && file.size() != expected)
    {
        error = WriteFailedText(path, QCoreApplication::translate("Files", "the file came out "
                                                                           "short"));
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit())
    {
        error = WriteFailedText(path, file.errorString());
        return false;
    }
    const QFileInfo info(path);
    // The size is compared only for a regular file, as a device has no length that would match the
    // bytes written.
    if (info.isFile() && info.size() != expected)
    {
        error = WriteFailedText(path, QCoreApplication::translate("Files", "the file came out "
                                                                           "short"));
        return false;
    }
    return true;
}

// Writes a complete new file beside the old one and renames it over the old name as the last step,
// so a failure at any earlier point leaves the old content in place. Links and anything else that
// is not a regular file are refused first. Nothing is shown to the user: the reason comes back in
// `error`.
bool SaveWholeFile(const QString &path, const QByteArray &data, QString &error)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat old;
    // lstat looks at the name itself; stat would follow a link and report its target, and the link
    // test below could never succeed.
    const bool existed = ::lstat(name.constData(), &old) == 0;
    if (existed && S_ISLNK(old.st_mode))
    {
        error = LinkRefusedText(path);
        return false;
    }
    if (existed && !S_ISREG(old.st_mode))
    {
        error = NotRegularText(path);
        return false;
    }
    // A scratch name of its own beside the file, created here and nowhere else (O_EXCL).
    QString scratch;
    COwnFile file;
    // Only a name that is already taken leads to another try, at most 100 in all; any other error
    // ends the save at once. A non-empty `scratch` means that the file was created and opened.
    for (int attempt = 0; attempt < 100 && scratch.isEmpty(); ++attempt)
    {
        const QString candidate =
            path + QString::asprintf(".new-%08x", unsigned(QRandomGenerator::global()->generate()));
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // The rename puts a new file in place of the old one, so the old permissions are carried
        // over: a file with mode 0600 stays 0600 instead of getting 0666 less the umask. This
        // happens before the first byte is written, so the content is never readable more widely
        // than before.
        if (existed)
            ::fchmod(fd, old.st_mode & 07777);
        file.setName(candidate);
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle))
        {
            ::close(fd);
            ::unlink(QFile::encodeName(candidate).constData());
            error = WriteFailedText(path, file.errorString());
            return false;
        }
        scratch = candidate;
    }
    if (scratch.isEmpty())
    {
        error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(EEXIST)));
        return false;
    }
    const QByteArray scratchName = QFile::encodeName(scratch);
    bool ok = WriteChecked(file, data.constData(), data.size(), error);
    struct stat written;
    // The data has to be on the disk before the rename; otherwise a crash could leave the final
    // name on an empty or partial file after the old one is gone.
    if (ok && (::fsync(file.handle()) != 0 || ::fstat(file.handle(), &written) != 0))
    {
        error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (ok && qint64(written.st_size) != qint64(data.size()))
    {
        error =
            WriteFailedText(path, QCoreApplication::translate("Files", "the file came out short"));
        ok = false;
    }
    file.close();
    // rename(2) replaces whatever the name holds now, a link planted meanwhile included,
    // and never writes through it.
    if (ok && ::rename(scratchName.constData(), name.constData()) != 0)
    {
        error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    // From here on failure means that the scratch file still exists, whichever step failed, so it
    // is removed in this one place.
    if (!ok)
    {
        ::unlink(scratchName.constData());
        // The user is told about the file, not the scratch name that stood in for it.
        error.replace(QDir::toNativeSeparators(scratch), QDir::toNativeSeparators(path));
    }
    return ok;
#else
    QSaveFile file(path);
    if (!OpenSaveFile(file, error))
        return false;
    if (!WriteChecked(file, data.constData(), data.size(), error))
    {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return CommitChecked(file, data.size(), error);
#endif
}

// Gives up a file of either kind. A QSaveFile must not be closed directly; cancelling and then
// committing drops its temporary file. A plain file is only closed, so what was written so far
// stays on disk for the caller to remove.
void CancelChecked(QFileDevice &file)
{
    if (auto *save = dynamic_cast<QSaveFile *>(&file))
    {
        save->cancelWriting();
        save->commit();
        return;
    }
    file.close();
}

// The counterpart of CancelChecked for a file written in full. A plain file is closed whether or
// not the checks pass, and it is left on disk after a failure.
bool FinishChecked(QFileDevice &file, qint64 expected, QString &error)
{
    if (auto *save = dynamic_cast<QSaveFile *>(&file))
        return CommitChecked(*save, expected, error);
    const QString path = file.fileName();
    // The checks below form one chain, so the first failure sets `error` and the later ones are
    // skipped. The size is compared only after flush and fsync have succeeded.
    bool ok = file.flush() && file.error() == QFileDevice::NoError;
    if (!ok)
        error = WriteFailedText(path, file.errorString());
#ifdef Q_OS_UNIX
    // On the disk before its caller renames it into place, as a save file's commit does.
    else if (file.handle() >= 0 && ::fsync(file.handle()) != 0)
    {
        error = WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
#endif
    else if (file.size() != expected)
    {
        error =
            WriteFailedText(path, QCoreApplication::translate("Files", "the file came out short"));
        ok = false;
    }
    file.close();
    return ok;
}

QString LinkRefusedText(const QString &path)
{
    return QCoreApplication::translate("Files",
                                       "'%1' is a link: Pendrel never opens a file of its own "
                                       "through a link, which could point at any file. Remove "
                                       "the link: rm '%1'")
        .arg(QDir::toNativeSeparators(path));
}

// Looks at the last part of the path only; folders on the way to it may be links. A name that
// cannot be looked at counts as no link.
bool IsLink(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
#else
    return QFileInfo(path).isSymLink();
#endif
}

namespace
{
#ifdef Q_OS_UNIX
// Opens `path` for reading without waiting on a pipe; `ownFile`: never through a link, and
// only the regular file the name stands for now. -1 with `error` set.
int OpenForReading(const QString &path, bool ownFile, qint64 maxBytes, QString &error)
{
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (ownFile ? O_NOFOLLOW : 0));
    if (fd < 0)
    {
        const int err = errno;
        // ELOOP can also come from a loop among the folders of the path, so the name is checked
        // before the message blames a link. Some systems report EMLINK for a link refused by
        // O_NOFOLLOW.
        if (ownFile && (err == ELOOP || err == EMLINK) && IsLink(path))
            error = LinkRefusedText(path);
        else if (err == ENOENT)
            error = QCoreApplication::translate("Files", "'%1' does not exist").arg(native);
        else
            error = QCoreApplication::translate("Files", "Cannot read '%1': %2")
                        .arg(native, QString::fromLocal8Bit(std::strerror(err)));
        return -1;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the answer holds for the very file that will be
    // read even if the name changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        error = NotRegularText(path);
        return -1;
    }
    struct stat named;
    // Device and inode number together identify a file. If the name now leads to another pair than
    // the descriptor, the name was switched between the open and this check, and the file is
    // refused.
    if (ownFile && (::lstat(name.constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
                    named.st_dev != st.st_dev || named.st_ino != st.st_ino))
    {
        ::close(fd);
        error = IsLink(path) ? LinkRefusedText(path)
                             : QCoreApplication::translate(
                                   "Files", "'%1' was replaced while it was being opened")
                                   .arg(native);
        return -1;
    }
    // A negative limit turns the check off. A file of exactly maxBytes is accepted.
    if (maxBytes >= 0 && qint64(st.st_size) > maxBytes)
    {
        ::close(fd);
        error = QCoreApplication::translate("Files", "'%1' is too large (%2 bytes) to be what "
                                                     "it should be; it is damaged or another "
                                                     "file")
                    .arg(native)
                    .arg(qint64(st.st_size));
        return -1;
    }
    // The flag has done its work once the file is open, so the caller gets a descriptor that reads
    // in the ordinary blocking way.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
#endif

// Joins the checked descriptor to the caller's QFile. `ownFile` selects the stricter rules: no
// link as the last part of the path and, on Unix, a name that still leads to the opened file.
bool OpenReadingOn(const QString &path, QFile &file, bool ownFile, qint64 maxBytes, QString &error)
{
    const QString native = QDir::toNativeSeparators(path);
#ifdef Q_OS_UNIX
    const int fd = OpenForReading(path, ownFile, maxBytes, error);
    if (fd < 0)
        return false;
    file.setFileName(path);
    // On success the descriptor belongs to `file`, which closes it; on failure it is closed here
    // so that it does not leak.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        error = QCoreApplication::translate("Files", "Cannot read '%1': %2")
                    .arg(native, file.errorString());
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    if (ownFile && info.isSymLink())
    {
        error = LinkRefusedText(path);
        return false;
    }
    if (!info.exists() || !info.isFile())
    {
        error = QCoreApplication::translate("Files", "'%1' is not a regular file").arg(native);
        return false;
    }
    if (maxBytes >= 0 && info.size() > maxBytes)
    {
        error = QCoreApplication::translate("Files", "'%1' is too large").arg(native);
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        error = QCoreApplication::translate("Files", "Cannot read '%1': %2")
                    .arg(native, file.errorString());
        return false;
    }
    return true;
#endif
}
} // namespace

// Follows links, unlike OpenOwnFile: a link to a regular file opens that file.
bool OpenRegularFile(const QString &path, QFile &file, qint64 maxBytes, QString &error)
{
    return OpenReadingOn(path, file, false, maxBytes, error);
}

bool OpenOwnFile(const QString &path, COwnFile &file, qint64 maxBytes, QString &error)
{
    file.setName(path);
    return OpenReadingOn(path, file, true, maxBytes, error);
}

// Removes an old regular file and makes a fresh one under the same name, so the old content is
// gone before the first write. A caller that needs the old file to survive a failure uses
// SaveWholeFile. On non-Unix systems the file is truncated in place instead.
bool CreateOwnFile(const QString &path, COwnFile &file, QString &error)
{
    file.setName(path);
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0)
    {
        if (S_ISLNK(st.st_mode))
        {
            error = LinkRefusedText(path);
            return false;
        }
        if (!S_ISREG(st.st_mode))
        {
            error = NotRegularText(path);
            return false;
        }
        // unlink(2) removes the name, whatever it holds by now, never what it points to.
        ::unlink(name.constData());
    }
    // With O_EXCL the open fails if anything took the name after the unlink, so the descriptor
    // always belongs to a file made by this call.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = IsLink(path) ? LinkRefusedText(path)
                             : WriteFailedText(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The name is compared with the descriptor once more, as in OpenForReading, since it could
    // have been moved or replaced right after the file was made.
    struct stat made, named;
    if (::fstat(fd, &made) != 0 || ::lstat(name.constData(), &named) != 0 ||
        !S_ISREG(named.st_mode) || made.st_dev != named.st_dev || made.st_ino != named.st_ino)
    {
        ::close(fd);
        error = IsLink(path) ? LinkRefusedText(path)
                             : QCoreApplication::translate(
                                   "Files", "'%1' was replaced while it was being opened")
                                   .arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        error = WriteFailedText(path, file.errorString());
        return false;
    }
    return true;
#else
    if (IsLink(path))
    {
        error = LinkRefusedText(path);
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    {
        error = WriteFailedText(path, file.errorString());
        return false;
    }
    return true;
#endif
}

bool IsRegularOrMissing(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // Not there, or not to be looked at (a name too long, a folder that cannot be searched):
    // opening it says which.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno != ELOOP;
    return S_ISREG(st.st_mode);
#else
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
#endif
}

bool NameTooLong(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    // The limits count bytes, not characters, so the encoded form is measured. NAME_MAX leaves out
    // the closing null and PATH_MAX includes it, hence > for one and >= for the other: with a
    // NAME_MAX of 255, a name of 255 bytes still fits.
    return info.fileName().toLocal8Bit().size() > NAME_MAX ||
           info.absoluteFilePath().toLocal8Bit().size() >= PATH_MAX;
#else
    Q_UNUSED(path);
    return false;
#endif
}

void IgnoreFileSizeSignal()
{
#ifdef SIGXFSZ
    // By default this signal ends the process when a file grows past the size limit. Ignored, the
    // write fails with EFBIG instead, and WriteChecked reports it like any other error. The
    // setting holds for the whole process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Makes control characters visible: a line feed becomes the four characters \x0A. The ranges cover
// 0x00 to 0x1F, 0x7F and 0x80 to 0x9F. A backslash already in the text is not escaped, so the
// result cannot be turned back reliably.
QString EscapeControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
    {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QString::asprintf("\\x%02X", unsigned(u));
        else
            out += c;
    }
    return out;
}

void RemoveFileIfExists(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

QString DirOfFile(const QString &path)
{
    // A file in the root folder ("/" or "C:/") already ends with a separator.
    const QString dir = QFileInfo(path).absoluteDir().path();
    return dir.endsWith('/') ? dir : dir + "/";
}

// The path is looked up once and then kept, always with a closing slash so that a file name can be
// appended directly. Qt needs the application object to exist by the first call.
QString AppDirPath()
{
    if (g_appDir.isEmpty())
        g_appDir = QCoreApplication::applicationDirPath() + "/";
    return g_appDir;
}

// A missing key gives an empty string, the same as a key stored empty; ReadConfigFlag and
// ReadConfigNumber turn both into their fallback.
QString ReadConfig(const QString &key)
{
    QSettings settings(Locations::ConfigFilePath(), QSettings::IniFormat);
    return settings.value(key).toString();
}

bool ReadConfigFlag(const QString &key, bool fallback)
{
    const QString t = ReadConfig(key).trimmed().toLower();
    if (t == "1" || t == "true" || t == "yes" || t == "on")
        return true;
    if (t == "0" || t == "false" || t == "no" || t == "off")
        return false;
    return fallback;
}

// A number below `min` gives the fallback and is not raised to `min`: with min 1 and fallback 10,
// a stored 0 yields 10. Text after the digits, as in "12 kB", also yields the fallback.
qint64 ReadConfigNumber(const QString &key, qint64 fallback, qint64 min)
{
    bool ok = false;
    const qint64 n = ReadConfig(key).trimmed().toLongLong(&ok);
    return ok && n >= min ? n : fallback;
}

namespace
{
// Settings whose default changed: a new file gets the new one, an older file keeps
// behaving as it did (a missing key there means the old default).
const struct
{
    const char *key;
    const char *value;
} kNewConfigDefaults[] = {
    // High-quality conversion keeps the treble that the standard one dulls.
    {"Config/ConversionQuality", "high"},
};

// QSettings lists its keys without a leading slash, while callers may write
// "/Config/ConversionQuality". Without this step WriteConfig would hold the same setting under two
// keys in its map.
QString NormalizedKey(QString key)
{
    while (key.startsWith('/'))
        key.remove(0, 1);
    return key;
}
} // namespace

bool ConfigFileExists()
{
    return QFile::exists(Locations::ConfigFilePath());
}

// An empty result means that the key has no special default for new files.
QString NewConfigDefault(const QString &key)
{
    const QString normalized = NormalizedKey(key);
    for (const auto &entry : kNewConfigDefaults)
        if (normalized == QLatin1String(entry.key))
            return QString::fromLatin1(entry.value);
    return QString();
}

bool WriteConfig(const QString &key, const QString &value)
{
    // QSettings' own save file can pass a write a full disk refused and leave an empty
    // settings file: the change goes into a scratch copy first, which replaces the settings
    // only once it reads back whole.
    const QString path = Locations::ConfigFilePath();
    const QString scratch = path + ".new";
    QFile::remove(scratch);
    // The full content the new file must have, built up in order of rising priority: defaults for
    // a new file, then what is stored now, then the value being written. A later insert replaces
    // an earlier one under the same key, so a first write of ConversionQuality itself wins over
    // its default.
    QMap<QString, QVariant> expected;
    if (!QFile::exists(path))
        for (const auto &entry : kNewConfigDefaults)
            expected.insert(QString::fromLatin1(entry.key), QString::fromLatin1(entry.value));
    {
        QSettings current(path, QSettings::IniFormat);
        for (const QString &k : current.allKeys())
            expected.insert(k, current.value(k));
    }
    expected.insert(NormalizedKey(key), value);
    QString error;
    bool ok = true;
    {
        // The inner block ends this object's life before the check below opens the same scratch
        // file.
        QSettings next(scratch, QSettings::IniFormat);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            next.setValue(it.key(), it.value());
        next.sync();
        ok = next.status() == QSettings::NoError;
    }
    if (ok)
    {
        QSettings back(scratch, QSettings::IniFormat);
        // The equal count catches keys that were lost or added; the loop then compares the values.
        // They are compared as text because an INI file gives numbers and flags back as strings.
        ok = back.status() == QSettings::NoError && back.allKeys().size() == expected.size();
        for (auto it = expected.cbegin(); ok && it != expected.cend(); ++it)
            ok = back.value(it.key()).toString() == it.value().toString();
    }
    if (ok)
        ok = std::rename(QFile::encodeName(scratch).constData(),
                         QFile::encodeName(path).constData()) == 0;
    if (!ok)
    {
        QFile::remove(scratch);
        qWarning("%s",
                 qPrintable(WriteFailedText(
                     path, QCoreApplication::translate("Files", "the settings were not "
                                                                "saved (is the disk full?)"))));
    }
    return ok;
}

QString LogPath()
{
    return Locations::LogFilePath();
}

QString LogTimeStamp(const QDateTime &when)
{
    return when.toString("[yyyy-dd-MM hh:mm:ss.zzz]");
}

void WriteLog(const QString &path, const char *format, ...)
{
    // A longer message is cut to 203 bytes plus the closing null; the time stamp is added
    // afterwards and does not count towards that.
    char message[204];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    const QString stamp = LogTimeStamp(QDateTime::currentDateTime());
    QFile file(path);
    // A log that cannot be opened is skipped silently, so logging never stops the work that is
    // being logged.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return;
    file.write(ToPedalText(stamp + "{" + QString::fromLocal8Bit(message) + "}\n"));
    file.close();
}

quint32 RandomWord32()
{
    const QTime now = QTime::currentTime();
    std::srand(now.isValid() ? static_cast<unsigned>(now.msecsSinceStartOfDay()) : 0u);
    // Draws of 0..32767 whatever the C library's RAND_MAX; the order of the draws matters.
    const int r1 = std::rand() & 0x7FFF;
    const int r2 = std::rand() & 0x7FFF;
    const int r3 = std::rand() & 0x7FFF;
    const int r4 = std::rand() & 0x7FFF;
    return ComposeWord32(r1, r2, r3, r4);
}

// Builds each 16-bit half from two 15-bit draws: one gives the lower 15 bits, the other decides
// the top bit. For example r1 = 1, r2 = 0x3FFF, r3 = 2, r4 = 0 gives the halves 0x8001 and 0x0002,
// so the result is 0x80010002.
quint32 ComposeWord32(int r1, int r2, int r3, int r4)
{
    quint32 high = static_cast<quint32>(r1) & 0x7FFF;
    if (r2 >= 0x3FFF)
        high |= 0x8000;
    quint32 low = static_cast<quint32>(r3) & 0x7FFF;
    if (r4 >= 0x3FFF)
        low |= 0x8000;
    return (high << 16) | low;
}

// Shows the lower three bytes, highest first, and ignores the top one: 0x00010203 becomes "1.2.3".
QString VersionText(int packed)
{
    const quint32 v = static_cast<quint32>(packed);
    return QString::asprintf("%d.%d.%d", int((v >> 16) & 0xFF), int((v >> 8) & 0xFF),
                             int(v & 0xFF));
}

// Adds the bytes in pairs into two sums and joins them at the end; an odd last byte goes to the
// first sum. The bytes 1, 2, 3 give 4 and 2, so 6. A length of 0 or less gives 0.
int ByteSum(const uchar *data, int length)
{
    int even = 0;
    int odd = 0;
    int i = 0;
    for (; i + 1 < length; i += 2)
    {
        even += data[i];
        odd += data[i + 1];
    }
    if (i < length)
        even += data[i];
    return even + odd;
}

// Qt 5 names the encoding through QTextCodec; Qt 6 through QStringConverter, which reaches
// GB18030 through ICU. Without it, both fall back to the system's encoding.
namespace
{
constexpr char kPedalEncoding[] = "GB18030";
#if QT_VERSION_MAJOR < 6
QTextCodec *PedalTextCodec()
{
    // Looked up on the first call only; the codec belongs to Qt and must not be deleted.
    static QTextCodec *codec = QTextCodec::codecForName(kPedalEncoding);
    return codec ? codec : QTextCodec::codecForLocale();
}
#endif
} // namespace

QString FromPedalText(const QByteArray &bytes)
{
#if QT_VERSION_MAJOR >= 6
    QStringDecoder decoder(kPedalEncoding);
    if (!decoder.isValid())
        return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
#else
    return PedalTextCodec()->toUnicode(bytes);
#endif
}

// The reverse of FromPedalText, with the same choice of encoding, so text converted one way can be
// read back the other way. WriteLog uses it for its lines too.
QByteArray ToPedalText(const QString &text)
{
#if QT_VERSION_MAJOR >= 6
    QStringEncoder encoder(kPedalEncoding);
    if (!encoder.isValid())
        return text.toLocal8Bit();
    return encoder.encode(text);
#else
    return PedalTextCodec()->fromUnicode(text);
#endif
}
