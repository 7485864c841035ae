// Album maps over a committed library whose families, box sets, multi-disc sets and not-all-here
// marks are written the way the librarian writes them: which keys each tile gets, on the wall, on
// the recent shelf and in search results.
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtSql/QSqlQuery>

using namespace velmora;
using namespace velmora::test;

// One fixture serves all the tests, and QtTest runs them in the order they are declared. The tests
// that change rows therefore stand after keys(), which needs the families as initTestCase wrote
// them.
class TestAlbumRows : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Builds the map of one folder in two steps: the album row is read first, then familyRowsInto
    // adds the family keys to a list that holds just this row. A failed query or an unknown folder
    // gives an empty map, which keys() rejects before it looks at single keys.
    QVariantMap mapOf(const QString &folder, bool newVersions, bool membersApart)
    {
        QSqlQuery q(m_f->db());
        q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir=?").arg(albumrows::albumColumnsSql(QStringLiteral(",year"))));
        q.addBindValue(m_f->key(folder));
        if (!q.exec() || !q.next())
            return {};
        QList<QVariantMap> rows{albumrows::addAlbumYear(q, true)};
        // The row has already been turned into a map, so the statement can be released before
        // familyRowsInto uses the same connection.
        q.finish();
        albumrows::familyRowsInto(m_f->db(), rows, newVersions, membersApart);
        return rows.value(0);
    }

    bool run(const QString &sql) { return m_f->run(sql); }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        // Folder names are padded to two digits but titles are not: i = 1 gives r01 with the title
        // 'Folder 1'. r11 gets no marks below and serves as the plain album.
        for (int i = 1; i <= 13; ++i)
            albums << AlbumSpec{QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Folder %1").arg(i),
                                QStringLiteral("Player"), QStringLiteral("Jazz"), {}};
        QVERIFY(commitAlbums(*m_f, albums));
        QVERIFY(wallHiddenReady());
        // Adds the single quotes itself, so the statements below put the key in as a bare %1.
        const auto key = [&](const char *f) { return QStringLiteral("'%1'").arg(m_f->key(QLatin1String(f))); };
        // Three versions of one record: the face, one behind it, one shown beside it.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f1', face=1, family_n=3, family_title='Kind of Blue', "
                                   "family_year=1959, year=1997 WHERE dir=%1").arg(key("r01"))));
        // Only the face row was given family_n, the title and the year; the members just name the
        // family. The face's own year 1997 differs from the family's 1959, so a test can tell
        // which of them a tile shows.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f1', face=NULL WHERE dir=%1").arg(key("r02"))));
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f1', face=2 WHERE dir=%1").arg(key("r03"))));
        // A box set and a disc of it.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f2', face=1, family_n=2, family_title='The Box', family_year=1990, "
                                   "family_box='box', family_cover_of='box', family_cover='file:///covers/box.jpg' WHERE dir=%1")
                        .arg(key("r04"))));
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f2', face=NULL WHERE dir=%1").arg(key("r05"))));
        // A three-disc set held as three folders.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f3', face=1, family_n=3 WHERE dir=%1").arg(key("r06"))));
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f3', face=NULL WHERE dir IN (%1,%2)").arg(key("r07"), key("r08"))));
        // Counts the discs up as the loop runs: r06 gets part_first 1, r07 gets 2 and r08 gets 3,
        // each with part_of 3.
        int disc = 1;
        for (const char *f : {"r06", "r07", "r08"}) {
            QVERIFY(run(QStringLiteral("INSERT INTO enrich_album(dir, part_of, part_first, part_from, derived_from) VALUES(%1, 3, %2, "
                                       "'m1', 'm1')")
                            .arg(key(f))
                            .arg(disc++)));
        }
        // Not all here: by clicks, and by a missing file.
        QVERIFY(run(QStringLiteral("INSERT INTO enrich_album(dir, not_all_here, nah_why) VALUES(%1, 1, 'clicks at 3:12')").arg(key("r09"))));
        // The mark is the same as for r09 and only the reason differs; nahClicks is expected for
        // r09 alone.
        QVERIFY(run(QStringLiteral("INSERT INTO enrich_album(dir, not_all_here, nah_why) VALUES(%1, 1, 'a file is missing')").arg(key("r10"))));
        // A later version of a record already held.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f4', face=1, family_n=2, first_seen=1000 WHERE dir=%1").arg(key("r12"))));
        // first_seen 2000 against 1000 makes r13 the later arrival, though r12 is the face.
        QVERIFY(run(QStringLiteral("UPDATE albums SET family='f4', face=NULL, first_seen=2000 WHERE dir=%1").arg(key("r13"))));
    }
    void cleanupTestCase() { m_f.reset(); }

    void keys_data()
    {
        QTest::addColumn<QString>("folder");
        // Handed to mapOf as newVersions; the next column, apart, is handed over as membersApart.
        QTest::addColumn<bool>("recent");
        QTest::addColumn<bool>("apart");
        QTest::addColumn<QVariantMap>("expected"); // keys that must hold these values
        QTest::addColumn<QStringList>("absent");

        const QStringList familyKeys{"versions", "grouped", "open", "box", "boxPath", "newVersion", "cds", "folderTitle", "nahClicks"};
        // Lists the family keys a row must not have, which is all of familyKeys except those
        // named. A key named here but missing from the expected map is not checked either way.
        // cdsOf, boxTitle, boxYear and boxCover are not in familyKeys, so their absence is never
        // tested.
        auto without = [&](const QStringList &present) {
            QStringList out;
            for (const QString &k : familyKeys)
                if (!present.contains(k))
                    out << k;
            return out;
        };
        // A year that was never set must be there as 0, not left out.
        QTest::newRow("plain album") << "r11" << false << false
                                     << QVariantMap{{"notAllHere", false}, {"title", "Folder 11"}, {"year", 0}} << without({});
        QTest::newRow("not all here by clicks") << "r09" << false << false
                                                << QVariantMap{{"notAllHere", true}, {"nahClicks", true}} << without({"nahClicks"});
        QTest::newRow("not all here by a missing file") << "r10" << false << false << QVariantMap{{"notAllHere", true}}
                                                        << without({});
        // The family's title and year take the place of the folder's own, and the folder's title
        // moves to folderTitle. versions is 3, the family_n of the face.
        QTest::newRow("face of three versions")
            << "r01" << false << false
            << QVariantMap{{"versions", 3}, {"title", "Kind of Blue"}, {"folderTitle", "Folder 1"}, {"year", 1959}, {"grouped", true}}
            << without({"versions", "folderTitle", "grouped"});
        // A member opens the version its family plays by default: here the face, the first of equals.
        QTest::newRow("member behind the face, on the wall") << "r02" << false << false
                                                              << QVariantMap{{"grouped", true}, {"open", "KEY:r01"}}
                                                              << without({"grouped", "open"});
        // The same folder as in the row before, but with members apart it stands for itself and
        // loses even grouped and open.
        QTest::newRow("member behind the face, in search results") << "r02" << false << true << QVariantMap{} << without({});
        QTest::newRow("member shown beside its face") << "r03" << false << false << QVariantMap{} << without({});
        // folderTitle and versions are named in the exceptions but not in the expected map, so
        // this row leaves them open.
        QTest::newRow("box set face")
            << "r04" << false << false
            << QVariantMap{{"box", true}, {"title", "The Box"}, {"cover", "file:///covers/box.jpg"}, {"year", 1990}, {"grouped", true}}
            << without({"box", "folderTitle", "versions", "grouped"});
        // Unlike r02, a disc of a box gets neither grouped nor open. It carries the box's key,
        // title, year and cover, as written on the face row r04.
        QTest::newRow("disc of a box set")
            << "r05" << false << false
            << QVariantMap{{"boxPath", "KEY:r04"}, {"boxTitle", "The Box"}, {"boxYear", 1990}, {"boxCover", "file:///covers/box.jpg"}}
            << without({"boxPath"});
        // cds counts the discs held and cdsOf the size of the whole set; they differ once a disc
        // is missing, as twoDiscsOfThreeAndOneAlone shows.
        QTest::newRow("three discs held of three") << "r06" << false << false
                                                   << QVariantMap{{"cds", 3}, {"cdsOf", 3}, {"grouped", true}}
                                                   << without({"cds", "grouped", "versions"});
        QTest::newRow("later version on the recent shelf") << "r13" << true << false
                                                           << QVariantMap{{"newVersion", true}, {"grouped", true}}
                                                           << without({"newVersion", "grouped"});
        // The same folder as in the row before; without the recent flag newVersion must be gone
        // while grouped stays.
        QTest::newRow("later version on a genre shelf") << "r13" << false << false << QVariantMap{{"grouped", true}}
                                                        << without({"grouped"});
        // The face opens the version added last, which its family plays by default.
        QTest::newRow("first version on the recent shelf is the face")
            << "r12" << true << false << QVariantMap{{"versions", 2}, {"grouped", true}, {"open", "KEY:r13"}}
            << without({"versions", "grouped", "open"});
    }

    void keys()
    {
        QFETCH(QString, folder);
        QFETCH(bool, recent);
        QFETCH(bool, apart);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        const QVariantMap m = mapOf(folder, recent, apart);
        QVERIFY(!m.isEmpty());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVariant want = it.value();
            // The data rows can't spell out real keys, so 'KEY:r04' is cut after four characters
            // and 'r04' is turned into the fixture's key.
            if (want.toString().startsWith(QLatin1String("KEY:")))
                want = m_f->key(want.toString().mid(4));
            // Checked first, so that a missing key is reported by name and not as an empty value.
            QVERIFY2(m.contains(it.key()), qPrintable(it.key()));
            // Both sides are compared as text, so a number read from SQL as a wider integer type
            // still equals the int in the table.
            QCOMPARE(m.value(it.key()).toString(), want.toString());
        }
        for (const QString &k : absent)
            QVERIFY2(!m.contains(k), qPrintable(k));
    }

    // Takes the discs out of family f3 one at a time. With r08 gone two of three are held, so cds
    // is 2 while cdsOf remains 3. With r07 gone as well, r06 is alone and must have no cds key.
    void twoDiscsOfThreeAndOneAlone()
    {
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family=NULL, face=NULL WHERE dir=?"), {m_f->key("r08")}));
        QVariantMap m = mapOf(QStringLiteral("r06"), false, false);
        QCOMPARE(m.value("cds").toInt(), 2);
        QCOMPARE(m.value("cdsOf").toInt(), 3);
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family=NULL, face=NULL WHERE dir=?"), {m_f->key("r07")}));
        m = mapOf(QStringLiteral("r06"), false, false);
        QVERIFY(!m.contains("cds"));
    }

    // While the flag is off a face must look like an ordinary album, with its own title and its
    // own year 1997 instead of the family's 1959.
    void familiesNotReadyLeavePlainMaps()
    {
        flags::wallHiddenReady = false;
        const QVariantMap m = mapOf(QStringLiteral("r01"), false, false);
        // Set back before the checks, because a failed QCOMPARE returns at once and would leave
        // the flag off for whatever runs next.
        flags::wallHiddenReady = true;
        QCOMPARE(m.value("title").toString(), QStringLiteral("Folder 1"));
        QVERIFY(!m.contains("versions"));
        QCOMPARE(m.value("year").toInt(), 1997);
    }
};

VELMORA_TEST_MAIN(TestAlbumRows)
#include "tst_albumrows.moc"
