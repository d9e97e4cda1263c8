// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The model table, checked against the rows and layouts written out here.
#include "support/TestSupport.h"

#include "device/DeviceModels.h"

#include <cstring>

// Checks the device model lookup and the song layouts against values spelled out here, so a
// changed table entry fails a test. Qt Test fills a table from each _data slot and runs the slot
// of the same name once per row. The rows test ties a model id to its table entry and to the
// address of its layout, and the layouts test then checks the numbers behind those addresses. The
// tests share no state and can run in any order.
class TestDeviceModels : public QObject
{
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("slotCount");
        QTest::addColumn<quint32>("kind");
        QTest::addColumn<char>("layout"); // '-', 'A', 'B', 'C'
        QTest::addColumn<quint32>("rawSwitch");
        // All ones is the model id a CUSBPort has before a pedal was identified. It finds row 0,
        // so callers get a model entry for it and not null.
        QTest::newRow("unknown") << 0xFFFFFFFFu << 0 << "Unknown Device" << 0u << 2u << '-' << 0u;
        // Three ids carry the name "ZR-07", so the name alone does not tell the models apart; the
        // id and the row do.
        QTest::newRow("10001") << 10001u << 1 << "ZR-07" << 0u << 2u << '-' << 1u;
        QTest::newRow("10002") << 10002u << 2 << "TEMPO BOX" << 30u << 1u << 'A' << 0u;
        QTest::newRow("10003") << 10003u << 3 << "SMALL CYCLE" << 1u << 0u << 'B' << 0u;
        QTest::newRow("10004") << 10004u << 4 << "TAPE DECK" << 1u << 0u << 'B' << 0u;
        QTest::newRow("10005") << 10005u << 5 << "POCKET UNIT" << 1u << 0u << 'B' << 0u;
        QTest::newRow("10006") << 10006u << 6 << "DUAL CYCLER" << 1u << 0u << 'C' << 0u;
        QTest::newRow("10007") << 10007u << 7 << "ZR-07" << 0u << 2u << '-' << 1u;
        QTest::newRow("10008") << 10008u << 8 << "ZR-07" << 0u << 2u << '-' << 1u;
    }
    void rows()
    {
        QFETCH(quint32, id);
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(quint32, slotCount);
        QFETCH(quint32, kind);
        QFETCH(char, layout);
        QFETCH(quint32, rawSwitch);
        const SDeviceModel *m = find_device_model(id);
        // Stops here on null, before the fields are read.
        QVERIFY(m);
        // Compares addresses: the lookup must return the table's own entry at this position, not
        // merely one with equal values.
        QCOMPARE(m, &g_deviceModels[row]);
        QCOMPARE(m->modelId, id);
        QCOMPARE(QString(m->name), name);
        // Zero-padded to 64 characters.
        for (size_t i = std::strlen(m->name); i < sizeof m->name; ++i)
            QCOMPARE(int(m->name[i]), 0);
        QCOMPARE(m->songSlotCount, slotCount);
        QCOMPARE(m->songStoreKind, kind);
        QCOMPARE(m->rawModeSwitch, rawSwitch);
        // Layouts are compared by address as well; '-' stands for a model that has none and
        // expects null.
        const SSongFlashLayout *expected = layout == 'A'   ? &g_songLayoutA
                                           : layout == 'B' ? &g_songLayoutB
                                           : layout == 'C' ? &g_songLayoutC
                                                           : nullptr;
        QCOMPARE(m->songLayout, expected);
    }

    void noRow_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::newRow("0") << 0u;
        // The first id after the last row, 10008. An id without a row gives null and does not fall
        // back to the "Unknown Device" row.
        QTest::newRow("10009") << 10009u;
        QTest::newRow("12345") << 12345u;
    }
    void noRow()
    {
        QFETCH(quint32, id);
        QVERIFY(!find_device_model(id));
    }

    // The song tab, the song verbs and the song list follow this one test.
    void keepsSongs_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("unidentified pedal") << 0xFFFFFFFFu << false;
        // The lookup returns null for this id, so ModelKeepsSongs has to accept a null model.
        QTest::newRow("no such model") << 12345u << false;
        QTest::newRow("ZR-07, no slots") << 10001u << false;
        QTest::newRow("TEMPO BOX, 30 slots") << 10002u << true;
        QTest::newRow("DUAL CYCLER, 1 slot") << 10006u << true;
    }
    void keepsSongs()
    {
        QFETCH(quint32, id);
        QFETCH(bool, keeps);
        QCOMPARE(ModelKeepsSongs(find_device_model(id)), keeps);
        // Both ways of asking must agree: a model keeps songs exactly when its id leads to a
        // layout.
        QCOMPARE(SongLayoutOf(id) != nullptr, keeps);
    }

    void layouts_data()
    {
        QTest::addColumn<char>("which");
        QTest::addColumn<QList<quint32>>("values");
        // The values stand in the order in which layouts() builds its list, from baseAddress to
        // frameSize.
        QTest::newRow("A") << 'A' << QList<quint32>{0,    1970,  160, 262144, 4096, 64,
                                                    4032, 46875, 1,   24,     192};
        QTest::newRow("B") << 'B' << QList<quint32>{0,    1980,  650, 131072, 2048, 64,
                                                    2046, 46875, 1,   24,     186};
        // Twice the channels of B doubles the frame: 372 bytes against 186.
        QTest::newRow("C") << 'C' << QList<quint32>{0,    1980,  650, 262144, 4096, 64,
                                                    4092, 46875, 2,   24,     372};
    }
    void layouts()
    {
        QFETCH(char, which);
        QFETCH(QList<quint32>, values);
        const SSongFlashLayout &l = which == 'A'   ? g_songLayoutA
                                    : which == 'B' ? g_songLayoutB
                                                   : g_songLayoutC;
        const QList<quint32> actual{l.baseAddress, l.dataBlockCount, l.maxSongBlocks, l.blockSize,
                                    l.pageSize,    l.pagesPerBlock,  l.pageDataSize,  l.sampleRate,
                                    l.channels,    l.bitsPerSample,  l.frameSize};
        QCOMPARE(actual, values);
        // A block is made of whole pages, for A 4096 * 64 = 262144.
        QCOMPARE(l.blockSize, l.pageSize * l.pagesPerBlock);
        // Frames fill the data part of a page without a rest, so none runs over into the next
        // page: 4032 = 21 * 192 for A, 2046 = 11 * 186 for B, 4092 = 11 * 372 for C.
        QCOMPARE(l.pageDataSize % l.frameSize, 0u);
    }
};

PENDREL_TEST_MAIN(TestDeviceModels)
#include "test_device_models.moc"
