// "credits" and "personAlbums" from a phone, over a library of the fixture album database's
// release 7130 (four people) and records that carry some of them: the people ordered by their
// other records, the artist's shelf and when it goes, the records of a person by credit and by
// artist key, a placeholder artist, the cap of 200, a broken statement and the share refusal.
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "queryrig.h"
#include "testmain.h"

#include "library/library.h"
#include "library/queries/searchfold.h"
#include "records/currentdatabase.h"

#include <QtCore/QJsonArray>

using namespace velmora;
using namespace velmora::test;

namespace {

QString d(const QString &name)
{
    return LibrarianRig::dir(name);
}

// Persons come from the two-argument form of peopleMbid, while the release in initTestCase comes
// from the form with the number alone. Tests that pass a gid should go through here, so that it
// matches the persons written to album_person.
QString artistGid(int id)
{
    return peopleMbid(id, 1);
}

// The id is 4 throughout, and the tests look for the same 4 in the answer. Fields are inserted
// after the envelope, so one named "t", "q" or "id" would replace the envelope's value.
QJsonObject query(const QString &q, const QJsonObject &fields)
{
    QJsonObject m{{"t", "q"}, {"q", q}, {"id", 4}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Flattens each row to "name|role|alsoHere", for example "Bo Reed|guitar|2", so that a failed
// comparison shows readable text. A missing alsoHere would read as 0 here, which is why
// creditRowsCarryOnlyTheirFourFields checks the keys and the number's type separately.
QStringList people(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        out << QStringLiteral("%1|%2|%3").arg(r.value("name").toString(), r.value("role").toString()).arg(r.value("alsoHere").toInt());
    }
    return out;
}

QStringList titles(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out << v.toObject().value("title").toString();
    return out;
}

} // namespace

// The records added in initTestCase are shared by all the tests, and the expected counts and
// orders rest on them. A test that adds rows or renames a table puts things back before it ends,
// and a new record under one of these artists or persons changes the numbers expected elsewhere.
class TestCreditsAnswers : public QObject
{
    Q_OBJECT

    LibrarianRig m_rig;
    std::unique_ptr<QueryRig> m_phone;

    // Adds one record whose folder is d(name), so tests can address it by its title. An empty mbid
    // also leaves the status empty, which makes the record an unidentified one; persons are
    // written to album_person whether or not the record is identified.
    void addRecord(const QString &name, const QString &artist, const QString &mbid = QString(),
                   const QStringList &persons = {})
    {
        QVERIFY(m_rig.addRecord(d(name), name, artist, {}, mbid, mbid.isEmpty() ? QString() : QStringLiteral("MB_OK")) > 0);
        // The artist's sort key goes in by a second statement that finds the row by folder, so the
        // record has to be inserted first.
        lib::run("UPDATE albums SET artist_search=? WHERE dir=?", {sortKey(artist), d(name)});
        for (const QString &gid : persons)
            lib::run("INSERT INTO album_person(dir, person) VALUES(?, ?)", {d(name), gid});
    }

    QJsonObject ask(const QJsonObject &message) { return m_phone->ask(message); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_rig.makeAlbumDatabase({QStringLiteral("--word-bag")}));
        QVERIFY(m_rig.openLibrary());
        // Release 7130 credits Ana Quill (producer), Bo Reed (guitar), Cy Tamm (mastering) and Di
        // Voss (guitar), in that order of the album database.
        addRecord("Four People", "Ana Quill", peopleMbid(7130),
                  {artistGid(7040), artistGid(7041), artistGid(7042), artistGid(7043)});
        addRecord("Ana Again", "Ana Quill");
        // Bo Solo belongs to Bo Reed both by credit and by artist name, Bo Live by name alone. The
        // alsoHere of 2 expected for Bo therefore also shows that a record matching both ways
        // counts once.
        addRecord("Bo Solo", "Bo Reed", QString(), {artistGid(7041)});
        addRecord("Bo Live", "Bo Reed");
        addRecord("Di Elsewhere", "Someone", QString(), {artistGid(7043)});
        // Nameless credits Di, while Nameless Two shares nothing with it but the placeholder
        // artist. If the placeholder were treated as a real name, Nameless Two would turn up among
        // Di's records.
        addRecord("Nameless", "[unknown]", QString(), {artistGid(7043)});
        addRecord("Nameless Two", "[unknown]");
        addRecord("Lone", "Solitary Sam");
        addRecord("Pair One", "Twin Peak");
        addRecord("Pair Two", "Twin Peak");
        addRecord("Pair Three", "Twin Peak");
        addRecord("Split", "Twin Peak");
        // Two album_artist rows divide the credit "Twin Peak" into Twin and Peak for this folder.
        // Split then gets no shelf of its own, though it still counts on the shelf of Pair One.
        lib::run("INSERT INTO album_artist(dir, akey, name) VALUES(?, 'twin', 'Twin'), (?, 'peak', 'Peak')",
                         {d("Split"), d("Split")});
        m_phone = std::make_unique<QueryRig>(&m_rig.library(), lib::gui().databaseName());
    }
    void cleanupTestCase()
    {
        // The phone rig was built on a pointer to the library, so it goes before the library is
        // closed.
        m_phone.reset();
        m_rig.closeLibrary();
    }

    void credits_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("rows");
        // A null value in this column stands for an answer without a shelf; credits() translates
        // it before comparing.
        QTest::addColumn<QJsonValue>("shelf");
        // The album database gives Bo 2, Di 2, Cy 0, Ana 1: the sort keeps Bo before Di and lifts Ana over Cy.
        QTest::newRow("people with most other records first, ties in the album database's order")
            << d("Four People") << QStringList{"Bo Reed|guitar|2", "Di Voss|guitar|2", "Ana Quill|producer|1", "Cy Tamm|mastering|0"}
            << QJsonValue(QJsonObject{{"name", "Ana Quill"}, {"albums", 1}});
        // Four records carry the artist Twin Peak. The asked one is left out of its own count, so
        // Pair Two, Pair Three and Split make 3, just as Ana Quill's shelf above holds 1 of her
        // two records.
        QTest::newRow("not identified: no people, the shelf still counted")
            << d("Pair One") << QStringList{} << QJsonValue(QJsonObject{{"name", "Twin Peak"}, {"albums", 3}});
        QTest::newRow("a credit split into artists has no shelf") << d("Split") << QStringList{} << QJsonValue();
        QTest::newRow("an artist with no other record has no shelf") << d("Lone") << QStringList{} << QJsonValue();
        QTest::newRow("a folder the library does not hold") << d("Gone") << QStringList{} << QJsonValue();
        QTest::newRow("no folder at all") << QString() << QStringList{} << QJsonValue();
    }
    void credits()
    {
        QFETCH(QString, dir);
        QFETCH(QStringList, rows);
        QFETCH(QJsonValue, shelf);
        QJsonObject fields;
        // A null QString means that the message has no "dir" field at all, which is a different
        // request from one with an empty folder.
        if (!dir.isNull())
            fields.insert("dir", dir);
        const QJsonObject answer = ask(query("credits", fields));
        QCOMPARE(answer.value("t").toString(), QString("r"));
        QCOMPARE(answer.value("id").toInt(), 4);
        QVERIFY(!answer.contains("total"));
        QCOMPARE(people(answer.value("rows").toArray()), rows);
        // QJsonObject::value gives Undefined for a missing key, and that does not equal Null. The
        // conversion makes the row demand that the key is absent, not merely null.
        QCOMPARE(answer.value("shelf"), shelf.isNull() ? QJsonValue(QJsonValue::Undefined) : shelf);
    }

    void creditRowsCarryOnlyTheirFourFields()
    {
        const QJsonArray rows = ask(query("credits", {{"dir", d("Four People")}})).value("rows").toArray();
        QCOMPARE(rows.size(), 4);
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical
            // order. An additional field in the answer fails here too.
            QCOMPARE(r.keys(), (QStringList{"alsoHere", "gid", "name", "role"}));
            QVERIFY(r.value("alsoHere").isDouble());
        }
        // Bo has the most other records and wins the tie with Di, so the first row has to carry
        // his identifier.
        QCOMPARE(rows.at(0).toObject().value("gid").toString(), artistGid(7041));
    }

    void creditsWithoutTheAlbumDatabase()
    {
        // A worker whose album database is missing still answers, with no people.
        mb::resetCurrentDatabaseCache();
        // The path is noted after the cache is reset, and a new rig is made while it points to a
        // missing file, leaving m_phone out of it. The real path is restored before the
        // comparisons, so a failed one does not leave later tests without the album database.
        mb::noteCurrentDatabasePath(m_rig.albumDatabasePath() + ".missing");
        QueryRig phone(&m_rig.library(), lib::gui().databaseName());
        const QJsonObject answer = phone.ask(query("credits", {{"dir", d("Four People")}}));
        mb::resetCurrentDatabaseCache();
        mb::noteCurrentDatabasePath(m_rig.albumDatabasePath());
        QCOMPARE(answer.value("rows").toArray(), QJsonArray());
        // The shelf is counted from the library, so it survives the missing album database: Ana
        // Again is the one other record of Ana Quill.
        QCOMPARE(answer.value("shelf").toObject().value("albums").toInt(), 1);
        // Without the library object there are no people either.
        QueryRig bare(nullptr, lib::gui().databaseName());
        QCOMPARE(bare.ask(query("credits", {{"dir", d("Four People")}})).value("rows").toArray(), QJsonArray());
    }

    void personAlbums_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("gid");
        QTest::addColumn<QStringList>("titles");
        // Four People and Bo Solo credit the person. Because Bo Solo is also under the name Bo
        // Reed, name and person are tied together and Bo Live joins them without a credit of its
        // own. The order is by artist, then title, so Ana Quill's record leads.
        QTest::newRow("credited records and, once one credits them, the records under the name")
            << "Bo Reed" << artistGid(7041) << QStringList{"Four People", "Bo Live", "Bo Solo"};
        // The name and the identifier belong to different people here. Four People is under Ana
        // Quill and credits 7041, which is enough to bring in Ana Again; Bo Live stays out because
        // the asked name is not Bo Reed.
        QTest::newRow("a record under the name that credits the person brings the name's other records")
            << "Ana Quill" << artistGid(7041) << QStringList{"Ana Again", "Four People", "Bo Solo"};
        QTest::newRow("a name no credit ties to the person: credits only")
            << "Bo Reed" << artistGid(7043) << QStringList{"Four People", "Di Elsewhere", "Nameless"};
        // Nameless is under this name and credits the person, which for an ordinary name would
        // bring in Nameless Two as well. The placeholder blocks that step.
        QTest::newRow("a placeholder artist's name: credits only")
            << "[unknown]" << artistGid(7043) << QStringList{"Four People", "Di Elsewhere", "Nameless"};
        QTest::newRow("an unknown person") << "Nobody" << artistGid(7999) << QStringList{};
        QTest::newRow("no name and no identifier") << "" << "" << QStringList{};
    }
    void personAlbums()
    {
        QFETCH(QString, name);
        QFETCH(QString, gid);
        QFETCH(QStringList, titles);
        const QJsonObject answer = ask(query("personAlbums", {{"name", name}, {"gid", gid}}));
        QCOMPARE(answer.value("t").toString(), QString("r"));
        QCOMPARE(answer.value("id").toInt(), 4);
        QVERIFY(!answer.contains("total"));
        const QJsonArray rows = answer.value("rows").toArray();
        // The fetched variable titles hides the helper of the same name, so the call needs the
        // leading :: to reach the function.
        QCOMPARE(::titles(rows), titles);
        for (const QJsonValue &v : rows) {
            QVERIFY(v.toObject().contains("year"));
            QVERIFY(v.toObject().value("dir").toString().startsWith(d("")));
        }
    }

    void personAlbumsStopsAt200()
    {
        const QString gid = artistGid(7042);
        // Records go in from 249 down to 0, so insertion order cannot pass for the expected order.
        // The zero-padded number makes text order equal to numeric order, and i % 5 gives each of
        // the five Zed artists fifty records.
        for (int i = 249; i >= 0; --i)
            addRecord(QStringLiteral("Cy %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Zed %1").arg(i % 5), QString(), {gid});
        const QJsonArray rows = ask(query("personAlbums", {{"name", "Cy Tamm"}, {"gid", gid}})).value("rows").toArray();
        QCOMPARE(rows.size(), 200);
        // Ordered by artist, then title: "Four People" (Ana Quill) first, then the Zed artists.
        QCOMPARE(rows.first().toObject().value("title").toString(), QString("Four People"));
        QStringList seen;
        for (const QJsonValue &v : rows)
            seen << v.toObject().value("artist").toString() + "/" + v.toObject().value("title").toString();
        QStringList sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(seen, sorted);
        // Zed 0, 1 and 2 hold fifty each; the 49th of Zed 3 is the last that fits.
        QCOMPARE(seen.last(), QString("Zed 3/Cy 243"));
        lib::run("DELETE FROM albums WHERE dir LIKE ?", {d("Cy %")});
        lib::run("DELETE FROM album_person WHERE dir LIKE ?", {d("Cy %")});
    }

    void personAlbumsFailedStatement()
    {
        // Renaming the table makes a statement that names album_person fail while its rows are
        // kept. The name is put back before the first comparison, so a failure here does not
        // spread to the tests that follow.
        lib::run("ALTER TABLE album_person RENAME TO album_person_away");
        const QJsonObject answer = ask(query("personAlbums", {{"name", "Bo Reed"}, {"gid", artistGid(7041)}}));
        lib::run("ALTER TABLE album_person_away RENAME TO album_person");
        QCOMPARE(answer.value("t").toString(), QString("err"));
        QCOMPARE(answer.value("id").toInt(), 4);
        // Nothing was lost: with the table back the same question answers.
        QCOMPARE(ask(query("personAlbums", {{"name", "Bo Reed"}, {"gid", artistGid(7041)}})).value("rows").toArray().size(), 3);
    }

    // The shelf is an addition to the answer: when its statement fails, the reply is still "r" and
    // just lacks the key. Pair One suits this because it has a shelf when the table is present, as
    // the last check confirms.
    void failedShelfStatementOnlyDropsTheShelf()
    {
        lib::run("ALTER TABLE album_artist RENAME TO album_artist_away");
        const QJsonObject answer = ask(query("credits", {{"dir", d("Pair One")}}));
        lib::run("ALTER TABLE album_artist_away RENAME TO album_artist");
        QCOMPARE(answer.value("t").toString(), QString("r"));
        QVERIFY(!answer.contains("shelf"));
        QVERIFY(ask(query("credits", {{"dir", d("Pair One")}})).contains("shelf"));
    }

    void refusedOnASharedLibrary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("credits") << "credits";
        QTest::newRow("personAlbums") << "personAlbums";
    }
    void refusedOnASharedLibrary()
    {
        QFETCH(QString, name);
        installShareStandIns();
        const QJsonObject answer =
            ask(query(name, {{"_share", "whole"}, {"dir", d("Four People")}, {"gid", artistGid(7041)}, {"name", "Bo Reed"}}));
        QCOMPARE(answer.value("t").toString(), QString("err"));
        QCOMPARE(answer.value("code").toString(), QString("forbidden"));
        QCOMPARE(answer.value("msg").toString(), QString("not available on a shared library"));
    }
};

VELMORA_TEST_MAIN(TestCreditsAnswers)
#include "tst_creditsanswers.moc"
