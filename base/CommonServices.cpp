#include "base/CommonServices.h"

#include "base/Locations.h"
#include "base/Prompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <QtGlobal>
#if QT_VERSION_MAJOR >= 6
#include <QStringDecoder>
#include <QStringEncoder>
#else
#include <QTextCodec>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
QString g_appDir; // filled on first use
} // namespace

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

bool OpenFileChecked(const QString &path, QFile &file, QIODevice::OpenMode mode)
{
    file.setFileName(path);
    if (file.open(mode))
        return true;
    ShowMessage(OpenFileFailedText(path));
    return false;
}

QString OpenFileFailedText(const QString &path)
{
    return QString("Open file '%1' failed, it may be occupied by other process")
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

bool WriteFileData(const QString &path, const char *data, quint32 length)
{
    QFile file;
    if (!OpenFileChecked(path, file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A full disk must not pass for a written file: the firmware update reads it back.
    const bool written = file.write(data, length) == qint64(length) && file.flush();
    file.close();
    if (!written)
    {
        ShowMessage(QString("Write file '%1' failed, the disk may be full")
                        .arg(QFileInfo(path).fileName()));
        return false;
    }
    return true;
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

QString AppDirPath()
{
    if (g_appDir.isEmpty())
        g_appDir = QCoreApplication::applicationDirPath() + "/";
    return g_appDir;
}

QString ReadConfig(const QString &key)
{
    QSettings settings(Locations::ConfigFilePath(), QSettings::IniFormat);
    return settings.value(key).toString();
}

void WriteConfig(const QString &key, const QString &value)
{
    QSettings settings(Locations::ConfigFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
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
    char message[204];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    const QString stamp = LogTimeStamp(QDateTime::currentDateTime());
    QFile file(path);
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

QString VersionText(int packed)
{
    const quint32 v = static_cast<quint32>(packed);
    return QString::asprintf("%d.%d.%d", int((v >> 16) & 0xFF), int((v >> 8) & 0xFF),
                             int(v & 0xFF));
}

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
