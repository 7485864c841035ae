// The work and version questions from a phone over a small library: the matching track of
// another version (the asked one, a later one standing in, none), the record's year on a track's
// work, the records holding a record's works, and the empty answers without an album database,
// without works or without the library object.
#include "libraryfixture.h"
#include "lookfixture.h"
#include "modelsfixture.h"
#include "queryrig.h"
#include "testmain.h"

#include "library/queries/searchfold.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds a phone's message: t is "q", q names the question, and the fields are added on top. The
// id of 9 is arbitrary, but the tests expect it back in the answer.
QJsonObject query(const QString &q, const QJsonObject &fields)
{
    QJsonObject m{{"t", "q"}, {"q", q}, {"id", 9}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Gives the text stored in albums.tracklist, a JSON array in track order. One track becomes
// [{"time":"3:20","title":"Prelude"}]. The position in the list is the index the questions use.
QByteArray tracklist(const QList<QPair<QString, QString>> &tracks)
{
    QJsonArray list;
    for (const auto &t : tracks)
        list.append(QJsonObject{{"title", t.first}, {"time", t.second}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

// initTestCase commits four albums and sets their tracks and years, then opens one rig over the
// library and its database. Tests send a message through ask() and check the JSON that returns.
// Those that need works insert rows first and delete them right after the answer, before the
// checks: a failed QCOMPARE returns from the function at once, and rows left behind would change
// the tests that expect a library without works.
class TestPhoneWorksAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Holds a pointer to m_f's library, so it must never outlive the fixture.
    std::unique_ptr<QueryRig> m_rig;

    QString k(const QString &folder) const { return m_f->key(folder); }
    QJsonObject ask(const QJsonObject &m) { return m_rig->ask(m); }

    // Stores one work for one album. Albums given the same canon hold the same work, with here and
    // all as the parts present and the parts in total. The composition number is canon * 10 +
    // here, so canon 5 with 3 and with 2 parts gives 53 and 52: two compositions under one canon.
    // The album's id comes from the SELECT, so a folder not in albums inserts no row. A composer
    // goes in as its sortKey, and none as NULL.
    bool composition(const QString &folder, qint64 canon, const QString &perf, int here, int all,
                     const QString &composer = QString())
    {
        return m_f->run("INSERT INTO album_composition(album, composition, canon, perf, title, composer, nparts_here, "
                        "nparts_all, first_idx, last_idx, classical) "
                        "SELECT id, ?, ?, ?, 'Sonata', ?, ?, ?, 0, 0, 1 FROM albums WHERE dir=?",
                        {canon * 10 + here, canon, perf, composer.isEmpty() ? QVariant() : QVariant(sortKey(composer)),
                         here, all, k(folder)});
    }

    // Ties one track, counted from 0, to a work. As in composition(), the SELECT finds the album,
    // and an unknown folder inserts nothing. Composition and canon get the same number here.
    bool trackWork(const QString &folder, int idx, qint64 canon, const QString &perf)
    {
        return m_f->run("INSERT INTO track_composition(album, idx, composition, canon, grp, perf, source) "
                        "SELECT id, ?, ?, ?, 0, ?, 'test' FROM albums WHERE dir=?",
                        {idx, canon, canon, perf, k(folder)});
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"a", "Suite", "Ann Player", "Classical", {}, {}},
                                    {"b", "Suite (Live)", "Ann Player", "Classical", {}, {}},
                                    {"c", "Sonatas", "Bo Player", "Classical", {}, {}},
                                    {"d", "More Sonatas", "Cy Player", "Classical", {}, {}}}));
        // In seconds the three tracks last 200, 300 and 400. The live version's two last 201 and
        // 401, one second more each, so the seconds in an answer tell which version they were read
        // from.
        QVERIFY(m_f->run("UPDATE albums SET tracklist=? WHERE dir=?",
                         {tracklist({{"Prelude", "3:20"}, {"Allemande", "5:00"}, {"Courante", "6:40"}}), k("a")}));
        // The live version drops the Allemande.
        QVERIFY(m_f->run("UPDATE albums SET tracklist=? WHERE dir=?",
                         {tracklist({{"Prelude", "3:21"}, {"Courante", "6:41"}}), k("b")}));
        // Sonata II at index 1 lasts 240 seconds, which performancesOfATracksWork expects. Album c
        // is given no tracks here.
        QVERIFY(m_f->run("UPDATE albums SET tracklist=? WHERE dir=?",
                         {tracklist({{"Sonata I", "3:00"}, {"Sonata II", "4:00"}}), k("d")}));
        // The four albums cover the cases for a year: above 0, exactly 0, NULL, and a second real
        // one that workAlbums must send with d's record.
        QVERIFY(m_f->run("UPDATE albums SET year=1999 WHERE dir=?", {k("a")}));
        QVERIFY(m_f->run("UPDATE albums SET year=0 WHERE dir=?", {k("b")}));
        QVERIFY(m_f->run("UPDATE albums SET year=NULL WHERE dir=?", {k("c")}));
        QVERIFY(m_f->run("UPDATE albums SET year=2004 WHERE dir=?", {k("d")}));
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig goes first because it points into the fixture's library.
        m_rig.reset();
        m_f.reset();
    }

    void alignVersion_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QJsonValue>("index");
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("same");
        QTest::addColumn<int>("secs");
        // Index 2 of a is the Courante, which sits at index 1 in b because the Allemande is
        // missing there. Its length is b's own: 6:41 is 401 seconds.
        QTest::newRow("the asked track itself") << "a" << "b" << QJsonValue(2) << 1 << true << 401;
        QTest::newRow("index absent: the first track") << "a" << "b" << QJsonValue() << 0 << true << 201;
        // Index 1 of a is the Allemande, which b lacks. The next track of a that b does have, the
        // Courante, stands in at b's index 1, and same is false to say so.
        QTest::newRow("no counterpart: the next track's, not the same") << "a" << "b" << QJsonValue(1) << 1 << false << 401;
        // a has indexes 0 to 2, so 3 is the first one too high. Nothing found is told by index -1,
        // same false and 0 seconds, and the unknown versions below give the same.
        QTest::newRow("index beyond the tracks") << "a" << "b" << QJsonValue(3) << -1 << false << 0;
        QTest::newRow("negative index") << "a" << "b" << QJsonValue(-1) << -1 << false << 0;
        QTest::newRow("a version the library does not hold") << "a" << "gone" << QJsonValue(0) << -1 << false << 0;
        QTest::newRow("from a version the library does not hold") << "gone" << "b" << QJsonValue(0) << -1 << false << 0;
    }
    void alignVersion()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QJsonValue, index);
        QFETCH(int, found);
        QFETCH(bool, same);
        QFETCH(int, secs);
        QJsonObject fields{{"from", k(from)}, {"to", k(to)}};
        // A null QJsonValue in a row means the field is left out of the message altogether, not
        // sent as null.
        if (!index.isNull())
            fields.insert("index", index);
        const QJsonObject answer = ask(query("alignVersion", fields));
        QCOMPARE(answer.value("t").toString(), QString("r"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QVERIFY(!answer.contains("total"));
        // There is exactly one row in each case, even when no track is found, so a phone can read
        // the first row without checking the count.
        QCOMPARE(answer.value("rows").toArray(),
                 (QJsonArray{QJsonObject{{"index", found}, {"same", same}, {"secs", secs}}}));
    }

    // A year of 0 and a NULL year both mean that none is known, and neither is sent. That differs
    // from albumJson, which passes on a year of 0 when its map holds one.
    void workCarriesTheRecordsYear_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QJsonObject>("work");
        // No album database and no works stored: the map holds the year alone, or nothing.
        QTest::newRow("a year above 0") << "a" << QJsonObject{{"year", 1999}};
        QTest::newRow("year 0") << "b" << QJsonObject{};
        QTest::newRow("year null") << "c" << QJsonObject{};
        QTest::newRow("a folder the library does not hold") << "gone" << QJsonObject{};
    }
    void workCarriesTheRecordsYear()
    {
        QFETCH(QString, folder);
        QFETCH(QJsonObject, work);
        const QJsonObject answer = ask(query("work", {{"dir", k(folder)}, {"index", 0}}));
        QCOMPARE(answer.value("id").toInt(), 9);
        // toObject turns a missing field into an empty object, so the comparison below would pass
        // without any work field. This check makes sure the field was sent.
        QVERIFY(answer.value("work").isObject());
        QCOMPARE(answer.value("work").toObject(), work);
    }

    // Each answer must keep its own fields, empty but of the right type, when there is nothing to
    // tell. total, for one, is 0 and not absent.
    void emptyAnswersKeepTheirFields_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("related without an album database")
            << QJsonObject{{"q", "related"}, {"artist", "Ann Player"}}
            << QJsonObject{{"alsoIn", QJsonArray()}, {"members", QJsonArray()}};
        QTest::newRow("a composer without works here")
            << QJsonObject{{"q", "composerWorks"}, {"artist", "Nobody Known"}}
            << QJsonObject{{"rows", QJsonArray()}, {"total", 0}};
        QTest::newRow("a record without works") << QJsonObject{{"q", "albumWorks"}, {"dir", "nowhere"}}
                                                << QJsonObject{{"heads", QJsonObject()}, {"movements", QJsonObject()}};
        QTest::newRow("performances of a folder the library does not hold")
            << QJsonObject{{"q", "performances"}, {"dir", "nowhere"}}
            << QJsonObject{{"head", QJsonObject()}, {"rows", QJsonArray()}};
    }
    void emptyAnswersKeepTheirFields()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QJsonObject, fields);
        // The rows name just what sets each question apart. The parts common to all of them, t and
        // id, are added here to the message and to the expected answer.
        message.insert("t", "q");
        message.insert("id", 9);
        QJsonObject expected = fields;
        expected.insert("t", "r");
        expected.insert("id", 9);
        // The answer is compared as a whole, so an extra field, such as an error text, would fail
        // too.
        QCOMPARE(ask(message), expected);
    }

    void composerWorksGivesAlbumRecordsForFolders()
    {
        // a and d share canon 40 under one composer, and c has another work by someone else. The
        // answer must therefore hold one work with two albums and nothing of c.
        QVERIFY(composition("a", 40, "p-a", 3, 3, "Ludvik Brenner"));
        QVERIFY(composition("d", 40, "p-d", 3, 3, "Ludvik Brenner"));
        QVERIFY(composition("c", 41, "p-c", 1, 1, "Someone Else"));
        const QJsonObject answer = ask(query("composerWorks", {{"artist", "Ludvik Brenner"}}));
        // Deleted before the first check, so that a failure below leaves no works for the other
        // tests.
        QVERIFY(m_f->run("DELETE FROM album_composition"));
        QCOMPARE(answer.value("total").toInt(), 1);
        // Without an album database there are no life dates to send.
        QVERIFY(!answer.contains("life"));
        const QJsonArray rows = answer.value("rows").toArray();
        QCOMPARE(rows.size(), 1);
        const QJsonObject work = rows.at(0).toObject();
        // The work names its albums as full records under "albums", and the bare folder list does
        // not go to the phone.
        QVERIFY(!work.contains("dirs"));
        QCOMPARE(work.value("title").toString(), QString("Sonata"));
        QStringList titles;
        for (const QJsonValue &v : work.value("albums").toArray())
            titles << v.toObject().value("title").toString();
        // The order of the albums is not part of what is tested, so the titles are sorted before
        // they are compared.
        titles.sort();
        QCOMPARE(titles, (QStringList{"More Sonatas", "Suite"}));
    }

    void workAlbumsGivesTheOtherPerformancesWithTheirRecords()
    {
        // All three hold canon 5. a is the album asked about, d has the work complete with 3 of 3
        // parts, and c has 2 of 3.
        QVERIFY(composition("a", 5, "p-a", 3, 3));
        QVERIFY(composition("c", 5, "p-c", 2, 3));
        QVERIFY(composition("d", 5, "p-d", 3, 3));
        const QJsonObject answer = ask(query("workAlbums", {{"dir", k("a")}}));
        QVERIFY(m_f->run("DELETE FROM album_composition"));
        QCOMPARE(answer.value("works").toInt(), 1);
        QCOMPARE(answer.value("sorted").toBool(), true);
        const QJsonArray rows = answer.value("rows").toArray();
        // Three albums hold the work but two rows come back, as the asked one is not listed among
        // the others.
        QCOMPARE(rows.size(), 2);
        // The complete performance first; each row an album record with its year.
        const QJsonObject first = rows.at(0).toObject();
        QCOMPARE(first.value("album").toObject().value("dir").toString(), k("d"));
        QCOMPARE(first.value("album").toObject().value("year").toInt(), 2004);
        QCOMPARE(first.value("works").toInt(), 1);
        QCOMPARE(first.value("parts").toInt(), 3);
        QCOMPARE(first.value("complete").toBool(), true);
        const QJsonObject second = rows.at(1).toObject();
        QCOMPARE(second.value("album").toObject().value("title").toString(), QString("Sonatas"));
        // c's year is NULL in the database. toInt reads 0 whether the record sends 0 or leaves the
        // year out, so either form passes here.
        QCOMPARE(second.value("album").toObject().value("year").toInt(), 0);
        QCOMPARE(second.value("parts").toInt(), 2);
        QCOMPARE(second.value("complete").toBool(), false);
        // QJsonObject keeps its keys sorted, so this list is in alphabetical order. It fixes the
        // exact set of fields in a row.
        QCOMPARE(second.keys(), (QStringList{"album", "complete", "parts", "works"}));
    }

    void worksPerformancesReadsCanonsAsWholeNumbers_data()
    {
        QTest::addColumn<QJsonArray>("canons");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("a whole number") << QJsonArray{12} << QStringList{"d"};
        // Cut to 12 this finds d, while rounding to 13 would find b. The test stores a work under
        // 13 for just this reason.
        QTest::newRow("a fraction is cut, not rounded") << QJsonArray{12.9} << QStringList{"d"};
        // The text is not converted: "12" reads as 0, not as 12, and so finds c, whose work is
        // stored under canon 0.
        QTest::newRow("a text asks for canon 0") << QJsonArray{"12"} << QStringList{"c"};
        QTest::newRow("no canons") << QJsonArray{} << QStringList{};
    }
    void worksPerformancesReadsCanonsAsWholeNumbers()
    {
        QFETCH(QJsonArray, canons);
        QFETCH(QStringList, folders);
        QVERIFY(composition("c", 0, "p-c", 2, 2));
        QVERIFY(composition("d", 12, "p-d", 3, 3));
        QVERIFY(composition("b", 13, "p-b", 1, 1));
        const QJsonObject answer = ask(query("worksPerformances", {{"canons", canons}}));
        QVERIFY(m_f->run("DELETE FROM album_composition"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QVERIFY(answer.value("works").isDouble());
        QStringList got;
        for (const QJsonValue &v : answer.value("rows").toArray()) {
            const QJsonObject r = v.toObject();
            // Reading with toInt would hide a missing or mistyped field as 0, so the types are
            // checked first. The key is the message on failure, to show which of the three was
            // wrong.
            for (const char *key : {"works", "parts", "secs"})
                QVERIFY2(r.value(key).isDouble(), key);
            QVERIFY(r.value("complete").isBool());
            const QString dir = r.value("album").toObject().value("dir").toString();
            // A folder's key has more in front of its name, so the part after the last slash is
            // kept to compare with the short names in the rows.
            got << dir.mid(dir.lastIndexOf('/') + 1);
        }
        QCOMPARE(got, folders);
    }

    void performancesOfATracksWork_data()
    {
        QTest::addColumn<bool>("withLibrary");
        QTest::addColumn<QStringList>("rows");
        // Each text is folder, track index and seconds. Track 2 of a is the Courante, 6:40 or 400
        // seconds, and track 1 of d is Sonata II, 4:00 or 240.
        QTest::newRow("the asked track first, then the other record's") << true << QStringList{"a|2|400", "d|1|240"};
        // The builder is asked only with the library object; without it, nothing.
        QTest::newRow("a worker without the library object") << false << QStringList{};
    }
    void performancesOfATracksWork()
    {
        QFETCH(bool, withLibrary);
        QFETCH(QStringList, rows);
        // d's row goes in before a's, so the asked track coming first in the answer does not
        // follow from the order of insertion.
        QVERIFY(trackWork("d", 1, 77, "p-d"));
        QVERIFY(trackWork("a", 2, 77, "p-a"));
        // A rig of its own, as the shared one always has the library. Both cases read the same
        // database with the same works in it, so the empty answer can come only from the missing
        // library object.
        QueryRig phone(withLibrary ? &m_f->library() : nullptr, m_f->db().databaseName());
        const QJsonObject answer = phone.ask(query("performances", {{"dir", k("a")}, {"index", 2}}));
        QVERIFY(m_f->run("DELETE FROM track_composition"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QVERIFY(answer.value("head").isObject());
        // Without the library the head is still an object, but an empty one. With it, only the
        // type is checked and not what the head holds.
        if (!withLibrary)
            QCOMPARE(answer.value("head").toObject(), QJsonObject());
        QStringList got;
        for (const QJsonValue &v : answer.value("rows").toArray()) {
            const QJsonObject r = v.toObject();
            QCOMPARE(r.keys(), (QStringList{"album", "here", "index", "secs"}));
            const QString dir = r.value("album").toObject().value("dir").toString();
            got << QStringLiteral("%1|%2|%3").arg(dir.mid(dir.lastIndexOf('/') + 1)).arg(r.value("index").toInt()).arg(r.value("secs").toInt());
        }
        QCOMPARE(got, rows);
    }
};

VELMORA_TEST_MAIN(TestPhoneWorksAnswers)
#include "tst_phoneworksanswers.moc"
