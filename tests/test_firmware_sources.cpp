// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include "base/CommonServices.h"
#include "firmware/FirmwareSources.h"

#include <tinyxml2.h>

using NameList = QStringList;

namespace
{
// A model's folder with two files, a nested folder with a third, and a folder of another
// model whose file name happens to contain 10002.
const QByteArray kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <dir name="TempoBox_10002">
    <dir name="beta">
      <file>TempoBox_10002_v1.3.0_beta</file>
    </dir>
    <file>TempoBox_10002_v1.1.0</file>
    <file>
        TempoBox_10002_v1.2.0
    </file>
  </dir>
  <dir name="SmallCycle_10003">
    <file>SmallCycle_10003_v2.0.0</file>
    <file>Bundle_100021_v1.0.0</file>
  </dir>
  <other><dir name="ignored"><file>x_10002_v9.9.9</file></dir></other>
</root>
)";
} // namespace

// Checks how firmware versions are read from text and file names, and how a server's XML list
// becomes the entries offered for one pedal model. The tests climb in layers: packing a version,
// collecting paths from a parsed document, parsing raw bytes, then fetching those bytes over HTTP.
// Qt Test runs init() and cleanup() around each data row, so a row gets its own local server.
// Prompts go into the shared TestPrompts() record, which must be cleared before a test can judge
// it.
class TestFirmwareSources : public QObject
{
    Q_OBJECT

    CTestHttpServer *m_server = nullptr;

private slots:
    void init()
    {
        TestPrompts().clear();
        m_server = new CTestHttpServer;
        QVERIFY(m_server->listen());
        // The fetch tests reach the local server through this setting, so it must be written after
        // listen() and before a fetch.
        WriteConfig("/Config/UpdateServerBaseUrl", m_server->baseUrl());
    }
    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void packVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("version");
        // Each part shifts the earlier ones up by eight bits: 1, 2, 3 gives 0x010203.
        QTest::newRow("three parts") << "1.2.3" << 0x010203u;
        QTest::newRow("one part") << "7" << 7u;
        // An empty part counts as 0 but still takes its eight bits, so 1 and 3 do not move
        // together into 0x0103.
        QTest::newRow("empty part") << "1..3" << 0x010003u;
        QTest::newRow("empty") << "" << 0u;
        QTest::newRow("letters") << "abc" << 0u;
        // Parts are added without a mask: 2 * 256 + 256 = 768, which is 0x300, the same value as
        // "3.0".
        QTest::newRow("part above 255 spills") << "2.256" << 0x300u;
        QTest::newRow("five parts") << "1.2.3.4.5" << 0x02030405u;
        QTest::newRow("not a number part") << "1.x.3" << 0x010003u;
    }
    void packVersion()
    {
        QFETCH(QString, text);
        QFETCH(uint, version);
        QCOMPARE(PackVersion(text), quint32(version));
    }

    void versionFromFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("version");
        QTest::newRow("_v") << "TempoBox_10002_v1.2.3" << 0x010203u;
        // The suffix has to be cut at the dash first. Otherwise the last part would be "7-beta",
        // which is not a number, and the 7 would be lost.
        QTest::newRow("-v with a suffix") << "tempo-v1.0.7-beta" << 0x010007u;
        QTest::newRow("upper-case V") << "TempoBox_10002_V1.2.3" << 0x010203u;
        QTest::newRow("_v cut at underscore") << "TempoBox_10002_v1.3.0_beta" << 0x010300u;
        QTest::newRow("no marker, letters") << "firmware" << 0u;
        QTest::newRow("no marker, a version") << "1.4.2" << 0x010402u;
        QTest::newRow("empty part") << "pedal_v1..3" << 0x010003u;
        // "_v" is looked for before "-v", wherever they stand in the name, so 1.5 is used and 2.0
        // is not.
        QTest::newRow("_v before -v") << "a-v2.0_v1.5" << 0x0105u;
        // The "_v" inside "dual_vox" is taken as the marker. What follows, up to the dash, is
        // "ox", which packs to 0, and the later "-v1.2" is not tried.
        QTest::newRow("first _v counts") << "dual_vox-v1.2" << 0u;
    }
    void versionFromFileName()
    {
        QFETCH(QString, name);
        QFETCH(uint, version);
        QCOMPARE(VersionFromFileName(name), quint32(version));
    }

    void collectOrderAndFilter()
    {
        // Collapsing white space trims the line breaks around the v1.2.0 entry in kList, without
        // which its path would not compare equal.
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        QCOMPARE(document.Parse(kList.constData(), size_t(kList.size())), tinyxml2::XML_SUCCESS);
        bool valid = false;
        const QList<QByteArray> paths = CollectFirmwarePaths(document, "10002", &valid);
        QVERIFY(valid);
        // Files of a folder come before those of its nested folders, although "beta" stands first
        // in the XML. The model is matched as plain text, so 100021 counts as a match for 10002,
        // while the folder under "other" is not entered.
        QCOMPARE(paths, QList<QByteArray>() << "TempoBox_10002/TempoBox_10002_v1.1.0"
                                            << "TempoBox_10002/TempoBox_10002_v1.2.0"
                                            << "TempoBox_10002/beta/TempoBox_10002_v1.3.0_beta"
                                            << "SmallCycle_10003/Bundle_100021_v1.0.0");
        // No match is a valid result: the list is empty and the flag stays true, unlike a
        // malformed document.
        QCOMPARE(CollectFirmwarePaths(document, "10004", &valid), QList<QByteArray>());
        QVERIFY(valid);
    }

    void parseList_data()
    {
        QTest::addColumn<uint>("model");
        QTest::addColumn<NameList>("names");
        QTest::addColumn<NameList>("paths");
        QTest::newRow("10002") << 10002u
                               << NameList{"TempoBox_10002_v1.1.0", "TempoBox_10002_v1.2.0",
                                           "TempoBox_10002_v1.3.0_beta", "Bundle_100021_v1.0.0"}
                               << NameList{"/vostel_update/Firmware/TempoBox_10002/"
                                           "TempoBox_10002_v1.1.0.dat",
                                           "/vostel_update/Firmware/TempoBox_10002/"
                                           "TempoBox_10002_v1.2.0.dat",
                                           "/vostel_update/Firmware/TempoBox_10002/beta/"
                                           "TempoBox_10002_v1.3.0_beta.dat",
                                           "/vostel_update/Firmware/SmallCycle_10003/"
                                           "Bundle_100021_v1.0.0.dat"};
        // The folder name matches: both files are listed.
        QTest::newRow("10003") << 10003u
                               << NameList{"SmallCycle_10003_v2.0.0", "Bundle_100021_v1.0.0"}
                               << NameList{"/vostel_update/Firmware/SmallCycle_10003/"
                                           "SmallCycle_10003_v2.0.0.dat",
                                           "/vostel_update/Firmware/SmallCycle_10003/"
                                           "Bundle_100021_v1.0.0.dat"};
        // 10005 is a known model without files, so the result is Loaded with an empty list, not
        // UnknownModel.
        QTest::newRow("no package for the model") << 10005u << NameList{} << NameList{};
    }
    void parseList()
    {
        QFETCH(uint, model);
        QFETCH(NameList, names);
        QFETCH(NameList, paths);
        // The stale entry must be gone after a successful parse, because the list is replaced and
        // not appended to.
        std::vector<SWebFirmware> list{{"stale", "stale"}};
        QCOMPARE(ParseWebFirmwareList(kList, model, list), WebListResult::Loaded);
        NameList gotNames, gotPaths;
        for (const SWebFirmware &entry : list)
        {
            gotNames << entry.displayName;
            gotPaths << entry.serverPath;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotPaths, paths);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void unknownDeviceRowFiltersOnItsId()
    {
        // The id 0xFFFFFFFF is -1 as a signed number, and its filter text is "-0001". The sign
        // matters: "0001" alone would match the second file as well.
        const QByteArray xml = "<root><dir name=\"a\"><file>x_-0001_v1</file>"
                               "<file>y_10001_v1</file></dir></root>";
        std::vector<SWebFirmware> list;
        QCOMPARE(ParseWebFirmwareList(xml, 0xFFFFFFFFu, list), WebListResult::Loaded);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].displayName, QString("x_-0001_v1"));
    }

    void modelNotInTheTable()
    {
        std::vector<SWebFirmware> list;
        QCOMPARE(ParseWebFirmwareList(kList, 12345u, list), WebListResult::UnknownModel);
        // Decided before the text is looked at.
        QCOMPARE(ParseWebFirmwareList("not xml", 12345u, list), WebListResult::UnknownModel);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void refusedLists_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("white space only") << QByteArray("  \n\t \n");
        QTest::newRow("not well-formed")
            << QByteArray("<root><dir name=\"a\"><file>x</dir></root>");
        QTest::newRow("no root") << QByteArray(
            "<list><dir name=\"a\"><file>x_10002</file></dir></list>");
        // The file name would match 10002, so it is the missing folder name that refuses the list,
        // not the lack of a match.
        QTest::newRow("dir without name")
            << QByteArray("<root><dir><file>x_10002</file></dir></root>");
        QTest::newRow("nested dir without name")
            << QByteArray("<root><dir name=\"a\"><dir><file>x_10002</file></dir></dir></root>");
        QTest::newRow("empty file element")
            << QByteArray("<root><dir name=\"a\"><file/></dir></root>");
        // tinyxml2 gives an element's text only when the text comes first, so the leading child
        // element makes this the same as a file without a name.
        QTest::newRow("file starting with an element")
            << QByteArray("<root><dir name=\"a\"><file><b/>x_10002</file></dir></root>");
    }
    void refusedLists()
    {
        QFETCH(QByteArray, xml);
        std::vector<SWebFirmware> list{{"kept", "kept"}};
        // The model must be a known one here, since an unknown model is reported before the XML is
        // read.
        QCOMPARE(ParseWebFirmwareList(xml, 10002u, list), WebListResult::Invalid);
        QCOMPARE(TestPrompts().m_messages, QStringList{"Open web firmware info failed !"});
        // A refused list leaves the caller's entries as they were.
        QCOMPARE(list.size(), size_t(1));
    }

    void fetchFromTheServer()
    {
        m_server->setReply("/vostel_update/Firmware/path.xml", 200, kList);
        std::vector<SWebFirmware> list;
        QCOMPARE(FetchWebFirmwareList(10003u, list), WebListResult::Loaded);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(m_server->requestCount("/vostel_update/Firmware/path.xml"), 1);
    }

    void fetchFails()
    {
        m_server->setReply("/vostel_update/Firmware/path.xml", 404, "<html>no</html>");
        std::vector<SWebFirmware> list{{"kept", "kept"}};
        // The body of the 404 reply must not reach the parser, which would return Invalid and show
        // a message. Here the earlier entries stay and nothing is shown.
        QCOMPARE(FetchWebFirmwareList(10002u, list), WebListResult::DownloadFailed);
        QCOMPARE(list.size(), size_t(1));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }
};

PENDREL_TEST_MAIN(TestFirmwareSources)
#include "test_firmware_sources.moc"
