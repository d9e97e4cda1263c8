// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestSupport.h"

#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "base/Locations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTime>

#include <cstdio>

namespace
{

// Checks the shared helper functions one by one: version and log text, the pedal's text encoding,
// settings, file locations, file access, messages and 32-bit words. Most tests are a table of rows
// and a function that fetches one row and compares the result. Files go into the test folder, and
// messages the helpers would show are collected in TestPrompts, where a test can compare them or
// require that there are none. Settings tests share one settings file, so those that depend on its
// absence remove it first. Tests that change process-wide state, such as environment variables,
// put it back.
QString MissingFolderText(const QString &path)
{
    return QString("Cannot open '%1': the folder '%2' does not exist")
        .arg(path, QFileInfo(path).absolutePath());
}

QString TestFile(const QString &name)
{
    return TestDir() + "/" + name;
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that must
// tell them apart checks for existence or size itself.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Written with QFile directly, so that the readers are not tested against their own writer.
void WriteRaw(const QString &path, const QByteArray &bytes)
{
    // The file is closed when this object goes out of scope, so the bytes are on hand for the
    // reader under test as soon as the helper returns. A failed check here returns from the helper
    // alone; the calling test is marked as failed but runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Each byte is the low eight bits of its own offset, so data read from a wrong place differs from
// what is expected. With a size of 256 no value repeats.
QByteArray Counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i & 0xFF);
    return bytes;
}
} // namespace

class TestCommonServices : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so a message
    // recorded by one row is never counted against the next.
    void init() { TestPrompts().clear(); }

    // The low three bytes are the parts, highest first, each printed in decimal: 0x00010A03 splits
    // into 01, 0A and 03 and gives "1.10.3". The casts to int are needed because values from
    // 0x80000000 up do not fit the int column as they stand.
    void versionText_data()
    {
        QTest::addColumn<int>("packed");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 0x00010203 << "1.2.3";
        QTest::newRow("high byte ignored") << int(0xFF010203u) << "1.2.3";
        QTest::newRow("decimal, no leading zeros") << 0x00010A03 << "1.10.3";
        QTest::newRow("zero") << 0 << "0.0.0";
        QTest::newRow("unknown") << int(0xFFFFFFFFu) << "255.255.255";
    }
    void versionText()
    {
        QFETCH(int, packed);
        QFETCH(QString, text);
        QCOMPARE(VersionText(packed), text);
    }

    void byteSum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sum");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("FF 01") << QByteArray("\xFF\x01", 2) << 256;
        QTest::newRow("one byte") << QByteArray("\x80", 1) << 128;
        QTest::newRow("odd length") << QByteArray("\x01\x02\x03", 3) << 6;
        // Read as signed chars these bytes would be -2 each and add up to -14; as unsigned bytes
        // they give 7 * 254 = 1778.
        QTest::newRow("bytes above 127 count as 0..255") << QByteArray(7, '\xFE') << 7 * 254;
        // The sum is 255255, while a 16-bit total would wrap after 65535.
        QTest::newRow("long, past 16 bits") << QByteArray(1001, '\xFF') << 1001 * 255;
    }
    void byteSum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sum);
        QCOMPARE(ByteSum(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), sum);
    }

    // None of these folders has to exist: the result is worked out from the path text, with the
    // current folder put in front of a relative path. The returned folder ends with a separator,
    // so a file name can be appended directly.
    void dirOfFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::newRow("absolute") << "/music/song.wav"
                                  << "/music/";
        QTest::newRow("nested") << "/home/me/loops/take 2.wav"
                                << "/home/me/loops/";
        QTest::newRow("relative") << "song.wav" << QDir::currentPath() + "/";
        QTest::newRow("relative folder") << "sub/song.wav" << QDir::currentPath() + "/sub/";
        // The root folder already ends with its separator: no doubled slash.
        QTest::newRow("root") << "/song.wav"
                              << "/";
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("/musik/Café/歌曲.wav") << QString::fromUtf8("/musik/Café/");
    }
    void dirOfFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QCOMPARE(DirOfFile(path), dir);
    }

    void appDirPath()
    {
        QCOMPARE(AppDirPath(), QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(AppDirPath(), AppDirPath());
    }

    // The stamp is year, day, month. The first row shows it at a glance, as 31 cannot be a month;
    // in the second, 2 January 2025 becomes 2025-02-01, which could be misread as 1 February.
    void logTimeStamp_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("day before month") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 123))
                                          << "[2024-31-12 23:59:59.123]";
        QTest::newRow("zero padded, 24 hours")
            << QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6)) << "[2025-02-01 03:04:05.006]";
        QTest::newRow("afternoon")
            << QDateTime(QDate(2026, 7, 9), QTime(13, 0, 0, 0)) << "[2026-09-07 13:00:00.000]";
    }
    void logTimeStamp()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, stamp);
        QCOMPARE(LogTimeStamp(when), stamp);
    }

    void writeLogLineFormat()
    {
        const QString path = TestFile("format-log.txt");
        // WriteLog appends, so a file left from before would upset the line count below.
        QFile::remove(path);
        // The date is taken before and after the writes, because the clock may pass midnight
        // between them; either date is then accepted.
        const QDate before = QDate::currentDate();
        WriteLog(path, "CUSBPort::open failed=%s", "no port");
        WriteLog(path, "CUSBConnect::flash_read failed");
        const QDate after = QDate::currentDate();

        // Splitting two lines that each end in a newline gives three parts, the last one empty. A
        // missing final newline would give two.
        const QStringList lines = QString::fromLatin1(ReadAll(path)).split('\n');
        QCOMPARE(lines.size(), 3); // two lines, each ended
        QCOMPARE(lines.at(2), QString());
        // Group 1 is the date and group 2 the message between the braces. The anchors at both ends
        // make stray text before the stamp or after the closing brace fail the match.
        const QRegularExpression line(
            R"(^\[(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\.\d{3}\]\{(.*)\}$)");
        const QRegularExpressionMatch first = line.match(lines.at(0));
        QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
        QCOMPARE(first.captured(2), QString("CUSBPort::open failed=no port"));
        // Day before month, whichever side of midnight the line was written.
        QVERIFY(first.captured(1) == before.toString("yyyy-dd-MM") ||
                first.captured(1) == after.toString("yyyy-dd-MM"));
        const QRegularExpressionMatch second = line.match(lines.at(1));
        QVERIFY2(second.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(second.captured(2), QString("CUSBConnect::flash_read failed"));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    // The limit is 203 bytes of formatted message. The rows at 203 and 204 stand on either side of
    // it, so a limit that is off by one fails one of them.
    void writeLogCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("written");
        QTest::newRow("short") << 10 << 10;
        QTest::newRow("203 fits") << 203 << 203;
        QTest::newRow("204 is cut") << 204 << 203;
        QTest::newRow("long is cut") << 1000 << 203;
    }
    void writeLogCut()
    {
        QFETCH(int, length);
        QFETCH(int, written);
        const QString path = TestFile("cut-log.txt");
        QFile::remove(path);
        QByteArray message(length, 'm');
        // Every tenth byte is a digit that counts up, so index 0 holds '0', index 10 holds '1' and
        // index 100 holds '0' again. With nothing but 'm' in the message, a piece taken from the
        // wrong offset would look right.
        for (int i = 0; i < length; i += 10)
            message[i] = char('0' + (i / 10) % 10); // so that a cut in the wrong place shows
        WriteLog(path, "%s", message.constData());
        const QByteArray text = ReadAll(path);
        const int open = text.indexOf('{');
        const int close = text.lastIndexOf('}');
        // The opening brace cannot be at index 0, because the time stamp comes before it.
        QVERIFY(open > 0 && close > open);
        QCOMPARE(text.mid(open + 1, close - open - 1), message.left(written));
        // The cut applies to the message alone: the closing brace and the newline must still
        // follow, or the next entry would run into this one.
        QVERIFY(text.endsWith("}\n"));
    }

    void writeLogInGb18030()
    {
        // The caller's %s text is in the system's 8-bit encoding (UTF-8 here); the file holds
        // the pedal's encoding.
        const QString path = TestFile("gb-log.txt");
        QFile::remove(path);
        WriteLog(path, "port=%s", QString::fromUtf8("中文").toLocal8Bit().constData());
        const QByteArray text = ReadAll(path);
        // The bytes are shown in hex on failure, since GB18030 text would not be readable as UTF-8
        // in the test output.
        QVERIFY2(text.contains("{port=\xD6\xD0\xCE\xC4}"), text.toHex().constData());
    }

    // Both ways through the pedal's encoding, whichever Qt converts it: two-byte Chinese,
    // and the four-byte forms GB18030 gives Latin letters and characters beyond 16 bits.
    void pedalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QString("TEMPO BOX") << QByteArray("TEMPO BOX");
        QTest::newRow("chinese") << QString::fromUtf8("中文") << QByteArray("\xD6\xD0\xCE\xC4");
        // Two letters become eight bytes, 81308732 for the first and 81308930 for the second, so
        // code that assumes at most two bytes per character would break here.
        QTest::newRow("latin") << QString::fromUtf8("ÄÖ")
                               << QByteArray::fromHex("8130873281308930");
        // The UTF-8 bytes are the single character U+1F3B8, which QString holds as two 16-bit
        // units. Converting the units separately would not give this one four-byte form.
        QTest::newRow("beyond 16 bits")
            << QString::fromUtf8("\xF0\x9F\x8E\xB8") << QByteArray::fromHex("9439c232");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void pedalText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToPedalText(text), bytes);
        QCOMPARE(FromPedalText(bytes), text);
    }

    void writeLogUnwritablePath()
    {
        // The folder is missing, so the log cannot be opened. The entry is lost without a message,
        // and the folder is not created to make room for it.
        const QString path = TestFile("no-such-folder/log.txt");
        WriteLog(path, "lost %d", 1);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void logPath()
    {
        // Redirected into the test's folder; the same text every time.
        QCOMPARE(LogPath(), TestDir() + "/log.txt");
        QCOMPARE(LogPath(), LogPath());
    }

    void readConfigMissing()
    {
        const QString config = Locations::ConfigFilePath();
        QFile::remove(config);
        QCOMPARE(ReadConfig("/Config/WavSaveDir"), QString());
        // Checked before the raw file is written below, as the existence of the file matters:
        // conversionQualityDefault shows that a missing settings file and one without the key give
        // different defaults.
        QVERIFY(!QFileInfo::exists(config)); // reading creates no file

        // Now the file exists but holds another key. The missing key still reads as empty, and the
        // second part of a key path such as "/Config/FirmwareDir" is looked up under the section
        // named by the first.
        WriteRaw(config, "[Config]\nFirmwareDir=/fw/\n");
        QCOMPARE(ReadConfig("/Config/WavLoadDir"), QString());
        QCOMPARE(ReadConfig("/Config/FirmwareDir"), QString("/fw/"));
    }

    void writeThenReadConfig_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("save dir") << "/Config/WavSaveDir"
                                  << "/music/";
        QTest::newRow("load dir") << "/Config/WavLoadDir" << DirOfFile("/home/me/take.wav");
        QTest::newRow("non-ASCII")
            << "/Config/FirmwareDir" << QString::fromUtf8("/musik/Café/歌曲/");
        QTest::newRow("blanks") << "/Config/WavSaveDir"
                                << "/my music/loops 1/";
    }
    void writeThenReadConfig()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The file is not removed between rows, so a row may overwrite the value of an earlier
        // one, as "blanks" does with the save folder.
        WriteConfig(key, value);
        QCOMPARE(ReadConfig(key), value);
        const QByteArray file = ReadAll(Locations::ConfigFilePath());
        QVERIFY2(file.contains("[Config]"), file.constData());
        // section('/', 2) takes what follows the second slash: "/Config/WavSaveDir" splits into
        // "", "Config" and "WavSaveDir", so "WavSaveDir=" is looked for.
        QVERIFY2(file.contains(key.section('/', 2).toLatin1() + "="), file.constData());
    }

    // High quality is the conversion of a new settings file; a file that has the key keeps
    // it, and a file from before the new default (no key) keeps the standard one.
    void conversionQualityDefault_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("firstWrite"); // a key written first, "" for none
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("stored"); // the key in the file afterwards
        const int high = int(ConversionQuality::High), standard = int(ConversionQuality::Standard);
        // High is reported although nothing is stored, so asking for the quality does not write
        // the default to the file.
        QTest::newRow("no file") << false << QByteArray() << "" << high << "";
        // Writing any setting creates the file, so "high" must be stored along with it. Without
        // that, the next read would find a file lacking the key and take it for an older one with
        // the standard conversion.
        QTest::newRow("new file by another setting")
            << false << QByteArray() << "/Config/WavSaveDir" << high << "high";
        // Adding another key to an existing file must not add the quality, or an older user's
        // conversion would change unasked.
        QTest::newRow("older file without the key")
            << true << QByteArray("[Config]\nWavSaveDir=/music/\n") << "/Config/WavLoadDir"
            << standard << "";
        QTest::newRow("kept standard")
            << true << QByteArray("[Config]\nConversionQuality=standard\n") << "" << standard
            << "standard";
        QTest::newRow("kept high") << true << QByteArray("[Config]\nConversionQuality=high\n")
                                   << "/Config/WavSaveDir" << high << "high";
    }
    void conversionQualityDefault()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, file);
        QFETCH(QString, firstWrite);
        QFETCH(int, quality);
        QFETCH(QString, stored);
        const QString config = Locations::ConfigFilePath();
        QFile::remove(config);
        if (fileExists)
            WriteRaw(config, file);
        // This goes through WriteConfig, not WriteRaw, because storing the default in a new file
        // is part of what is tested.
        if (!firstWrite.isEmpty())
            QVERIFY(WriteConfig(firstWrite, "/somewhere/"));
        QCOMPARE(int(StoredConversionQuality()), quality);
        QCOMPARE(ReadConfig("/Config/ConversionQuality"), stored);
        // Choosing standard in a new file is kept, not overridden by the new file's default.
        QFile::remove(config);
        StoreConversionQuality(ConversionQuality::Standard);
        QCOMPARE(StoredConversionQuality(), ConversionQuality::Standard);
        // Leaves no settings file behind, so the standard quality chosen here cannot reach a later
        // row or test.
        QFile::remove(config);
    }

    void configBesideTheTestFolder()
    {
        QCOMPARE(Locations::ConfigFilePath(), TestDir() + "/Config.ini");
        // Only the folder is compared; the test does not fix the scratch file's exact name.
        QVERIFY(Locations::ScratchFilePath("~calcTemp.ini").startsWith(TestDir() + "/"));
    }

    // Only a build tree or a folder marked portable keeps its files beside the program;
    // any other folder, writable or not, gives the user's data folder.
    void dataDirFor_data()
    {
        // A text starting with '/' is the program folder itself. Otherwise the part before a colon
        // is a subfolder to use as the program folder and the rest a file to create, relative to
        // it. "sub:../CMakeCache.txt" thus runs from "sub" with the marker one level up, and
        // "missing:" names a folder that is not created and no file.
        QTest::addColumn<QString>("layout"); // what the program folder holds
        QTest::addColumn<bool>("beside");
        QTest::newRow("build tree") << "CMakeCache.txt" << true;
        QTest::newRow("below a build tree") << "sub:../CMakeCache.txt" << true;
        QTest::newRow("portable marker") << "pendrel-portable" << true;
        QTest::newRow("plain writable folder") << "pendrel" << false;
        QTest::newRow("folder that is missing") << "missing:" << false;
        QTest::newRow("folder that cannot be written") << "/proc" << false;
    }
    void dataDirFor()
    {
        QFETCH(QString, layout);
        QFETCH(bool, beside);
        QString program;
        if (layout.startsWith('/'))
            program = layout;
        else
        {
            // Each row gets a folder named after its tag, so the marker file of one row is not
            // found in another's program folder.
            const QString root = TestFile("program-" + QString(QTest::currentDataTag()));
            QVERIFY(QDir().mkpath(root));
            program = root;
            QString file = layout;
            if (layout.contains(':'))
            {
                program = root + "/" + layout.section(':', 0, 0);
                file = layout.section(':', 1);
                // Only "sub" is created. The folder for "missing" has to stay absent, since its
                // absence is the case under test.
                if (layout.startsWith("sub"))
                    QVERIFY(QDir().mkpath(program));
            }
            if (!file.isEmpty())
                QVERIFY(WriteFileData(program + "/" + file, "", 0));
        }
        // Test mode makes QStandardPaths return separate test locations, which keeps the user's
        // real data folder out of this. It has to be on before userDir is computed, so that both
        // sides of the comparison use the same locations.
        QStandardPaths::setTestModeEnabled(true);
        const QString userDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Pendrel/";
        QCOMPARE(Locations::KeepsFilesBeside(program), beside);
        QCOMPARE(Locations::DataDirFor(program), beside ? program + "/" : userDir);
        // A program folder passed with its separator must give the same result, not a doubled
        // slash.
        QCOMPARE(Locations::DataDirFor(program + "/"), beside ? program + "/" : userDir);
        QVERIFY(Locations::IsWritableDir(Locations::DataDirFor(program)));
        // The setting holds for the whole process, so it is switched off again for the tests that
        // follow.
        QStandardPaths::setTestModeEnabled(false);
    }

    // An installed program's settings file and log: in the XDG settings and state folders,
    // the file an older version left in the data folder moved there once, never over one
    // that is there already.
    void userFilesMovedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder"); // below the test's home folder
        QTest::addColumn<bool>("newExists");
        QTest::newRow("settings moved") << "Config.ini"
                                        << "xdg-config" << false;
        QTest::newRow("settings there stay") << "Config.ini"
                                             << "xdg-config" << true;
        QTest::newRow("log moved") << "log.txt"
                                   << "xdg-state" << false;
        QTest::newRow("log there stays") << "log.txt"
                                         << "xdg-state" << true;
    }
    void userFilesMovedOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(bool, newExists);
        const QString home = TestFile(QStringLiteral("home-%1").arg(QTest::currentDataTag()));
        // An empty folder without a build or portable marker counts as an installed program, so
        // the user's folders are chosen over this one.
        const QString program = home + "/usr-bin";
        QVERIFY(QDir().mkpath(program));
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldState = qgetenv("XDG_STATE_HOME");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // All four variables point into the row's own home folder, so the move cannot touch real
        // settings or logs.
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/xdg-config"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home + "/xdg-state"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/xdg-data"));
        const QString oldPath = home + "/xdg-data/Pendrel/" + name;
        const QString newPath = home + "/" + folder + "/Pendrel/" + name;
        QVERIFY(QDir().mkpath(home + "/xdg-data/Pendrel"));
        // The old and the new file hold different text, so the content alone tells which one ended
        // up at the new path.
        WriteRaw(oldPath, "old");
        if (newExists)
        {
            QVERIFY(QDir().mkpath(home + "/" + folder + "/Pendrel"));
            WriteRaw(newPath, "new");
        }
        // Asking for the path is what triggers the move; there is no separate call for it.
        const QString path = name == QLatin1String("log.txt")
                                 ? Locations::LogFilePathFor(program)
                                 : Locations::ConfigFilePathFor(program);
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the changed environment to later tests.
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_STATE_HOME", oldState);
        qputenv("XDG_DATA_HOME", oldData);
        QCOMPARE(path, newPath);
        QCOMPARE(ReadAll(newPath), newExists ? QByteArray("new") : QByteArray("old"));
        // After a move the old file is gone. Where a new file was already there, the old one stays
        // in place too, so neither content is lost.
        QCOMPARE(QFileInfo::exists(oldPath), newExists);
    }

    void openFileCheckedFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::newRow("write in a missing folder") << "song.wav" << int(QIODevice::WriteOnly);
        QTest::newRow("read a missing file") << "package.dat" << int(QIODevice::ReadOnly);
        QTest::newRow("non-ASCII name")
            << QString::fromUtf8("Café-歌曲.wav") << int(QIODevice::ReadOnly);
    }
    void openFileCheckedFailure()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFile file;
        const QString path = TestFile("missing-folder/" + name);
        QVERIFY(!OpenFileChecked(path, file, QIODevice::OpenMode(mode)));
        // The name is set even though opening failed, so the caller can still tell which file was
        // meant.
        QCOMPARE(file.fileName(), path);
        // Says what is wrong: the folder is missing, not a file held by another program.
        QCOMPARE(TestPrompts().m_messages, QStringList{MissingFolderText(path)});
    }

    void openFileCheckedSuccess()
    {
        QFile file;
        QVERIFY(OpenFileChecked(TestFile("fresh.bin"), file, QIODevice::WriteOnly));
        QVERIFY(file.isOpen());
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void readFileRange_data()
    {
        QTest::addColumn<quint32>("offset");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<int>("available");
        QTest::newRow("start") << 0u << 16u << 16;
        QTest::newRow("middle") << 10u << 5u << 5;
        // The file has 256 bytes, so from offset 250 only 6 of the 10 requested can be read.
        QTest::newRow("short read at the end") << 250u << 10u << 6;
        QTest::newRow("past the end") << 300u << 4u << 0;
    }
    void readFileRange()
    {
        QFETCH(quint32, offset);
        QFETCH(quint32, length);
        QFETCH(int, available);
        const QString path = TestFile("range.bin");
        WriteRaw(path, Counting(256));
        QByteArray buffer(int(length), '\x55');
        // A short or empty read still returns true, so the return value does not tell a caller how
        // many bytes arrived.
        QVERIFY(ReadFileRange(path, offset, length, buffer.data()));
        QCOMPARE(buffer.left(available), Counting(256).mid(int(offset), available));
        // The filler 0x55 must survive behind the bytes that were read. For offset 300 nothing is
        // available, and all 4 bytes keep it.
        QCOMPARE(buffer.mid(available), QByteArray(int(length) - available, '\x55'));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void readFileRangeMissing()
    {
        char buffer[4] = {1, 2, 3, 4};
        QVERIFY(!ReadFileRange(TestFile("nothing-here.dat"), 0, 4, buffer));
        // The folder exists here, so the message names the file as missing, unlike
        // MissingFolderText.
        QCOMPARE(
            TestPrompts().m_messages,
            QStringList{"Cannot open '" + TestFile("nothing-here.dat") + "': it does not exist"});
        QCOMPARE(buffer[0], char(1));
    }

    void writeFileDataTruncates()
    {
        const QString path = TestFile("scratch.bin");
        WriteRaw(path, QByteArray(100, 'x'));
        // Three bytes over a hundred must leave three: without truncation the old tail would
        // follow "abc". The empty write then has to bring the size down to zero.
        QVERIFY(WriteFileData(path, "abc", 3));
        QCOMPARE(ReadAll(path), QByteArray("abc"));
        QVERIFY(WriteFileData(path, "", 0));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    void writeFileDataFailure()
    {
        QVERIFY(!WriteFileData(TestFile("missing-folder/~webfirmware.dat"), "abc", 3));
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{MissingFolderText(TestFile("missing-folder/~webfirmware.dat"))});
    }

    void writeFileDataDiskFull()
    {
#ifdef Q_OS_LINUX
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");
        // On Linux this device can be opened but refuses each write with "No space left on
        // device", which tests the write error apart from the open error in writeFileDataFailure.
        QVERIFY(!WriteFileData("/dev/full", "abc", 3));
        // Written into as the device it is, never replaced by a file.
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Cannot write '/dev/full': No space left on device"});
        QVERIFY(!QFileInfo("/dev/full").isFile());
#else
        QSKIP("needs /dev/full");
#endif
    }

    void removeFileIfExists()
    {
        const QString path = TestFile("remove-me.bin");
        WriteRaw(path, "x");
        RemoveFileIfExists(path);
        QVERIFY(!QFileInfo::exists(path));
        RemoveFileIfExists(path); // missing: nothing happens, nothing is said
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void nonAsciiFileName()
    {
        const QString name = QString::fromUtf8("Café-歌曲.txt");
        const QString path = TestFile(name);
        const QByteArray data = Counting(64);
        QVERIFY(WriteFileData(path, data.constData(), quint32(data.size())));
        QByteArray back(64, '\0');
        QVERIFY(ReadFileRange(path, 0, 64, back.data()));
        QCOMPARE(back, data);
        // The directory listing is compared as well, because a writer and a reader that garble the
        // name in the same way would still agree with each other.
        QVERIFY(QDir(TestDir()).entryList(QDir::Files).contains(name));
#ifdef Q_OS_UNIX
        // The name on disk is the UTF-8 name, so other programs find the file too.
        std::FILE *raw = std::fopen((TestDir() + "/" + name).toUtf8().constData(), "rb");
        QVERIFY(raw != nullptr);
        std::fclose(raw);
#endif
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void showMessageFormats()
    {
        // The text for %s is a plain char string in UTF-8 and must arrive as proper characters.
        // The QString call below takes its text as it is, without a format.
        ShowMessage("Song %d: %s", 3, "Café");
        ShowMessage(QString("plain %1").arg(1));
        // The extra parentheses keep the preprocessor from splitting the list at its comma into
        // two macro arguments.
        QCOMPARE(TestPrompts().m_messages,
                 (QStringList{QString::fromUtf8("Song 3: Café"), "plain 1"}));
    }

    // r1 and r3 give the low 15 bits of the upper and lower half, and r2 and r4 decide the top bit
    // of each, set from 0x3FFF upwards. With r2 = 0x4000 the half 0x1234 becomes 0x9234; with r4 =
    // 0x3FFF the half 0x5678 becomes 0xD678, while 0x3FFE leaves the bit clear.
    void composeWord32_data()
    {
        QTest::addColumn<int>("r1");
        QTest::addColumn<int>("r2");
        QTest::addColumn<int>("r3");
        QTest::addColumn<int>("r4");
        QTest::addColumn<quint32>("word");
        QTest::newRow("zero") << 0 << 0 << 0 << 0 << 0u;
        QTest::newRow("all bits") << 0x7FFF << 0x3FFF << 0x7FFF << 0x7FFF << 0xFFFFFFFFu;
        QTest::newRow("just below the bit") << 1 << 0x3FFE << 2 << 0x3FFE << 0x00010002u;
        QTest::newRow("high bit only") << 0x1234 << 0x4000 << 0x5678 << 0 << 0x92345678u;
        QTest::newRow("low bit only") << 0x1234 << 0 << 0x5678 << 0x3FFF << 0x1234D678u;
    }
    void composeWord32()
    {
        QFETCH(int, r1);
        QFETCH(int, r2);
        QFETCH(int, r3);
        QFETCH(int, r4);
        QFETCH(quint32, word);
        QCOMPARE(ComposeWord32(r1, r2, r3, r4), word);
    }

    void randomWord32SameMillisecond()
    {
        // Reseeded from the clock on every call: within one millisecond the value repeats.
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            // The clock is read on both sides of the two calls. Equal readings mean both calls
            // were seeded in the same millisecond; otherwise the attempt proves nothing and is
            // repeated.
            const int before = QTime::currentTime().msecsSinceStartOfDay();
            const quint32 a = RandomWord32();
            const quint32 b = RandomWord32();
            const int after = QTime::currentTime().msecsSinceStartOfDay();
            if (before == after)
            {
                QCOMPARE(a, b);
                return;
            }
        }
        // Skipped, not failed, as a slow machine says nothing about the function.
        QSKIP("the clock moved on during every attempt");
    }
};

PENDREL_TEST_MAIN(TestCommonServices)
#include "test_common_services.moc"
