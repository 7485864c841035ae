// "versions" from a phone: the flat rows built from hand-made versions answers (edition lines,
// format lines, the default flag of a single version, loudness, the album records and a box's
// discs) over a small library, and the whole question through the worker, with and without a
// library object and on a shared library.
#include "libraryfixture.h"
#include "lookfixture.h"
#include "modelsfixture.h"
#include "queryrig.h"
#include "testmain.h"

#include "remote/queries/albumrecord.h"
#include "remote/queries/versionrows.h"

#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>

using namespace velmora;
using namespace velmora::test;

namespace {

// The year is a QVariant so that a test can hand in the number 0 as well as the text "0"; both
// must count as an unknown year.
QVariantMap edition(const QString &gid, const QVariant &year, const QString &label, const QString &catno,
                    const QString &country)
{
    return {{"gid", gid}, {"year", year}, {"label", label}, {"catno", catno}, {"country", country}};
}

// The count is passed apart from the groups and never worked out from them, so a test has to keep
// the two in step itself. badgeKind and badgeN are fixed at values that differ from the empty
// answer's "" and 0, which lets a test see that they were carried over.
QVariantMap versionsOf(const QList<QVariantMap> &groups, int count)
{
    QVariantList list;
    for (const QVariantMap &g : groups)
        list << g;
    return {{"groups", list}, {"count", count}, {"badgeKind", "hires"}, {"badgeN", 2}};
}

QVariantMap group(const QVariantMap &ed, const QVariantList &rows)
{
    return {{"edition", ed}, {"rows", rows}};
}

} // namespace

// The slots work at two levels. The first ones call the row builders directly on hand-made maps,
// so an expected value can be traced to its input; the last three send a question through a
// QueryRig. QtTest feeds each slot from the table of the same name ending in _data, and the albums
// committed in initTestCase are shared by all slots, so a slot that changed them would affect
// those after it.
class TestVersionsAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Holds a pointer to the library owned by m_f, so it is made after the fixture and has to go
    // before it.
    std::unique_ptr<QueryRig> m_rig;

    // Runs versionsJson with a real prepared album lookup against the fixture's database, so rows
    // get their album records from the committed albums. If the statement can't be prepared the
    // result is an empty object, and the comparisons with expected values then fail.
    QJsonObject flat(const QVariantMap &versions)
    {
        QSqlQuery q(m_f->db());
        if (!q.prepare(albumForDirSql()))
            return {};
        return versionsJson(versions, q);
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // The titles differ from the folder names, so a title in an answer proves that the record
        // was looked up. Tests also use the folders "missing" and "box/cd2", which must stay out
        // of this list because they stand for folders without an album.
        QVERIFY(commitAlbums(*m_f, {{"v1", "Blue Train", "John Coltrane", "Jazz", {}, {}},
                                    {"v2", "Blue Train (Mono)", "John Coltrane", "Jazz", {}, {}},
                                    {"box/cd1", "Box Disc One", "Various", "Jazz", {}, {}}}));
        // Two versions of one record, for the whole question.
        QVERIFY(m_f->run("UPDATE albums SET family='blue-train', family_n=2 WHERE dir IN (?,?)", {m_f->key("v1"), m_f->key("v2")}));
        // Built last, once the albums and their family are in the database that the rig is given
        // by name.
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig goes first because it was given a pointer to the fixture's library. Both resets
        // do nothing on an empty pointer, so this also holds when initTestCase stopped early.
        m_rig.reset();
        m_f.reset();
    }

    void editionLine_data()
    {
        QTest::addColumn<QVariantMap>("edition");
        QTest::addColumn<QString>("line");
        QTest::newRow("every fact, year first, country last")
            << edition("g1", 1957, "Blue Note", "BLP 1577", "US") << QString::fromUtf8("1957 · Blue Note · BLP 1577 · US");
        // The empty gid decides alone: year, label, catalogue number and country are all filled in
        // and still none of them may show.
        QTest::newRow("no identifier hides known facts")
            << edition("", 1957, "Blue Note", "BLP 1577", "US") << "Edition not identified";
        QTest::newRow("year 0 and no catalogue number: label and country")
            << edition("g1", 0, "Blue Note", "", "US") << QString::fromUtf8("Blue Note · US");
        // With the text "0" dropped as a year, and label and catalogue number empty, the country
        // stands alone without a separator before it.
        QTest::newRow("year as the text 0") << edition("g1", "0", "", "", "JP") << "JP";
        // Here the gid is present but each part is dropped, so the line falls back to the same
        // words as for a missing gid instead of ending up empty.
        QTest::newRow("identified but nothing known") << edition("g1", 0, "", "", "") << "Edition not identified";
    }
    void editionLine()
    {
        QFETCH(QVariantMap, edition);
        QFETCH(QString, line);
        // The namespace is needed because the slot has the same name and would be found first.
        // QFETCH also declares a local called edition, which hides the helper function of that
        // name inside this slot.
        QCOMPARE(velmora::editionLine(edition), line);
    }

    void formatLine_data()
    {
        QTest::addColumn<QVariantMap>("version");
        QTest::addColumn<QString>("line");
        QTest::newRow("badge, sound, tracks and time")
            << QVariantMap{{"badge", "FLAC"}, {"sound", "Stereo"}, {"tracks", 12}, {"time", "41:02"}}
            << QString::fromUtf8("FLAC · Stereo · 12 tr · 41:02");
        // The time belongs to the track part: with 0 tracks "41:02" is dropped as well, and only
        // the badge is left.
        QTest::newRow("no tracks: no track part, even with a time")
            << QVariantMap{{"badge", "MP3"}, {"tracks", 0}, {"time", "41:02"}} << "MP3";
        QTest::newRow("tracks without a time end in the count")
            << QVariantMap{{"badge", "CD"}, {"tracks", 9}} << QString::fromUtf8("CD · 9 tr");
        QTest::newRow("part and box part in their places")
            << QVariantMap{{"badge", "CD"}, {"part", "Disc 2"}, {"boxPart", "Box 1"}, {"tracks", 3}, {"time", "9:00"}}
            << QString::fromUtf8("CD · Disc 2 · Box 1 · 3 tr · 9:00");
        QTest::newRow("nothing known") << QVariantMap{} << "";
    }
    void formatLine()
    {
        QFETCH(QVariantMap, version);
        QFETCH(QString, line);
        QCOMPARE(velmora::formatLine(version), line);
    }

    void loudness_data()
    {
        QTest::addColumn<QVariantMap>("version");
        QTest::addColumn<QJsonObject>("loud");
        const QVariantMap measure{{"lufs", -9.5}, {"lra", 6.1}, {"dr", 8}, {"peak", -0.2}};
        // Both measures are given, and the first track's -1 must not appear: the album's -9.5 wins
        // and "whole" is true.
        QTest::newRow("the whole album's measure")
            << QVariantMap{{"badge", "FLAC"}, {"loud", QVariantMap{{"album", measure}, {"first", QVariantMap{{"lufs", -1}}}}}}
            << QJsonObject{{"unsupported", false}, {"whole", true}, {"lufs", -9.5}, {"lra", 6.1}, {"dr", 8}, {"peak", -0.2},
                           {"lossy", false}};
        // Without an album measure the first track's is used and "whole" turns false. Only lufs is
        // known, so lra, dr and peak are left out rather than sent as 0.
        QTest::newRow("only the first track's, partly known")
            << QVariantMap{{"badge", "mp3"}, {"loud", QVariantMap{{"first", QVariantMap{{"lufs", -11}}}}}}
            << QJsonObject{{"unsupported", false}, {"whole", false}, {"lufs", -11}, {"lossy", true}};
        // The album entry counts as chosen because it exists, even with nothing in it. The first
        // track's -9.5 is therefore not used as a fallback, and with no figures to describe,
        // "whole" is missing too.
        QTest::newRow("an empty album measure is chosen over a first track's")
            << QVariantMap{{"badge", "Opus"}, {"loud", QVariantMap{{"album", QVariantMap{}}, {"first", measure}, {"unsupported", true}}}}
            << QJsonObject{{"unsupported", true}, {"lossy", true}};
        QTest::newRow("no loudness at all") << QVariantMap{{"badge", "Hi-res 24/96"}}
                                            << QJsonObject{{"unsupported", false}, {"lossy", false}};
        // The badge has to match a codec name as a whole, in any letter case: "mp3" and "m4A" are
        // lossy, "MP3 320" is not.
        QTest::newRow("a codec inside a longer badge is not lossy")
            << QVariantMap{{"badge", "MP3 320"}} << QJsonObject{{"unsupported", false}, {"lossy", false}};
        QTest::newRow("mixed case codec") << QVariantMap{{"badge", "m4A"}} << QJsonObject{{"unsupported", false}, {"lossy", true}};
    }
    void loudness()
    {
        QFETCH(QVariantMap, version);
        QFETCH(QJsonObject, loud);
        QCOMPARE(loudnessJson(version), loud);
    }

    void rowsFlattenGroupsInOrder()
    {
        // This row leaves out "playable" to show that it defaults to true, and has an empty
        // "tell", which must vanish from the answer. Its byDefault survives because there are
        // three versions.
        const QVariantMap first{{"dir", m_f->key("v1")}, {"badge", "FLAC"}, {"tracks", 5}, {"byDefault", true},
                                {"starred", true}, {"here", true}, {"tell", ""}, {"alsoAt", QStringList{"/a", "/b"}},
                                {"rel", QVariantMap{{"louder", 2}}}, {"partOf", 2}, {"part", "1/2"}};
        const QVariantMap second{{"dir", m_f->key("v2")}, {"playable", false}, {"tell", "mono"}};
        const QVariantMap gone{{"dir", m_f->key("missing")}};
        const QJsonObject answer =
            flat(versionsOf({group(edition("g1", 1957, "Blue Note", "", "US"), {first, second}),
                             group(edition("", 0, "Blue Note", "", ""), {gone})},
                            3));
        QCOMPARE(answer.value("count").toInt(), 3);
        QCOMPARE(answer.value("badgeKind").toString(), QString("hires"));
        QCOMPARE(answer.value("badgeN").toInt(), 2);
        // These keys belong to other answers or to optional parts; with no discDirs or box in the
        // input they must be absent, not empty.
        for (const char *absent : {"total", "atLeast", "next", "discDirs", "box"})
            QVERIFY2(!answer.contains(QLatin1String(absent)), absent);
        const QJsonArray rows = answer.value("rows").toArray();
        QCOMPARE(rows.size(), 3);
        const QJsonObject a = rows.at(0).toObject(), b = rows.at(1).toObject(), c = rows.at(2).toObject();
        QCOMPARE(a.value("edition").toString(), QString::fromUtf8("1957 · Blue Note · US"));
        // Only the first row of a group carries the edition line. The second row shares the group
        // of "g1", so a reader takes its edition from the row above, which makes the row order
        // part of the meaning.
        QVERIFY(!b.contains("edition"));
        QCOMPARE(c.value("edition").toString(), QString("Edition not identified"));
        QCOMPARE(a.value("byDefault").toBool(), true);
        QCOMPARE(a.value("starred").toBool(), true);
        QCOMPARE(a.value("playable").toBool(), true);
        QCOMPARE(b.value("playable").toBool(), false);
        QVERIFY(!a.contains("tell"));
        QCOMPARE(b.value("tell").toString(), QString("mono"));
        // copies is the length of alsoAt: two paths give 2, and a row without the list gives 0 and
        // an empty array.
        QCOMPARE(a.value("copies").toInt(), 2);
        QCOMPARE(a.value("alsoAt").toArray(), (QJsonArray{"/a", "/b"}));
        QCOMPARE(b.value("copies").toInt(), 0);
        QCOMPARE(b.value("alsoAt").toArray(), QJsonArray());
        QCOMPARE(a.value("rel").toObject(), (QJsonObject{{"louder", 2}}));
        QVERIFY(!b.contains("rel"));
        QVERIFY(!b.contains("relLoud"));
        QCOMPARE(a.value("partOf").toInt(), 2);
        QCOMPARE(a.value("part").toString(), QString("1/2"));
        QCOMPARE(a.value("format").toString(), QString::fromUtf8("FLAC · 1/2 · 5 tr"));
        QCOMPARE(a.value("album").toObject().value("title").toString(), QString("Blue Train"));
        QCOMPARE(b.value("album").toObject().value("title").toString(), QString("Blue Train (Mono)"));
        // The folder is not in the library, so the row stays but has no album key.
        QVERIFY(!c.contains("album"));
        // These keys must be in every row, even the third, whose input held nothing but a folder.
        // canCompare was set in none of the inputs and still has to come out as a real boolean,
        // not null.
        for (const QJsonObject &r : {a, b, c}) {
            for (const char *key : {"format", "dir", "here", "starred", "byDefault", "playable", "wayKey", "hint", "label",
                                    "wayKind", "sound", "canCompare", "copies", "alsoAt", "part", "partOf", "loud"})
                QVERIFY2(r.contains(QLatin1String(key)), key);
            QVERIFY(r.value("canCompare").isBool());
        }
    }

    void oneVersionIsNeverTheDefault()
    {
        // The input claims to be the default, yet the answer must say false, since a lone version
        // has no others to be preferred over.
        const QVariantMap only{{"dir", m_f->key("v1")}, {"byDefault", true}};
        const QJsonObject answer = flat(versionsOf({group(edition("g1", 1957, "", "", ""), {only})}, 1));
        QCOMPARE(answer.value("rows").toArray().at(0).toObject().value("byDefault").toBool(), false);
    }

    void discDirsAndBox()
    {
        QVariantMap v = versionsOf({}, 0);
        v.insert("discDirs", QStringList{m_f->key("box/cd1"), m_f->key("box/cd2")});
        const QVariantMap owned{{"n", 1}, {"last", false}, {"title", "One"}, {"year", 1990}, {"here", true},
                                {"alsoOwn", true}, {"dir", m_f->key("box/cd1")}, {"ownDir", m_f->key("v1")}};
        // The folder in ownDir is a committed album, but alsoOwn is false. The missing "own" below
        // thus follows from the flag and not from a failed lookup.
        const QVariantMap missing{{"n", 2}, {"last", true}, {"title", "Two"}, {"here", false}, {"alsoOwn", false},
                                  {"dir", m_f->key("box/cd2")}, {"ownDir", m_f->key("v2")}};
        v.insert("box", QVariantMap{{"title", "The Box"}, {"discs", 2}, {"cds", QVariantList{owned, missing}}});
        const QJsonObject answer = flat(v);
        QCOMPARE(answer.value("discDirs").toArray(), (QJsonArray{m_f->key("box/cd1"), m_f->key("box/cd2")}));
        const QJsonObject box = answer.value("box").toObject();
        QCOMPARE(box.value("title").toString(), QString("The Box"));
        QCOMPARE(box.value("discs").toInt(), 2);
        const QJsonArray cds = box.value("cds").toArray();
        QCOMPARE(cds.size(), 2);
        const QJsonObject one = cds.at(0).toObject(), two = cds.at(1).toObject();
        QCOMPARE(one.value("year").toInt(), 1990);
        QVERIFY(one.value("last").isBool());
        QCOMPARE(one.value("album").toObject().value("title").toString(), QString("Box Disc One"));
        QCOMPARE(one.value("own").toObject().value("title").toString(), QString("Blue Train"));
        // An unknown year is left out instead of being sent as 0.
        QVERIFY(!two.contains("year"));
        QCOMPARE(two.value("album").toObject(), QJsonObject());
        QVERIFY(!two.contains("own"));
        QCOMPARE(two.value("n").toInt(), 2);

        // An empty box map is no box.
        v.insert("box", QVariantMap{});
        QVERIFY(!flat(v).contains("box"));
    }

    void throughTheWorker()
    {
        const QJsonObject answer = m_rig->ask(QJsonObject{{"t", "q"}, {"q", "versions"}, {"id", 3}, {"dir", m_f->key("v1")}});
        QCOMPARE(answer.value("t").toString(), QString("r"));
        QCOMPARE(answer.value("id").toInt(), 3);
        QVERIFY(!answer.contains("total"));
        const QJsonArray rows = answer.value("rows").toArray();
        QCOMPARE(answer.value("count").toInt(), 2);
        QCOMPARE(rows.size(), 2);
        // Titles are gathered by folder so that the check doesn't depend on which of the two
        // versions comes first.
        QMap<QString, QString> titles;
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            titles.insert(r.value("dir").toString(), r.value("album").toObject().value("title").toString());
            QVERIFY(r.value("loud").toObject().contains("lossy"));
        }
        QCOMPARE(titles.value(m_f->key("v1")), QString("Blue Train"));
        QCOMPARE(titles.value(m_f->key("v2")), QString("Blue Train (Mono)"));
        // The first row always opens a group, so it has an edition line whichever version it is.
        QVERIFY(rows.at(0).toObject().contains("edition"));
    }

    void withoutALibraryObject()
    {
        QueryRig bare(nullptr, m_f->db().databaseName());
        const QJsonObject answer = bare.ask(QJsonObject{{"t", "q"}, {"q", "versions"}, {"dir", m_f->key("v1")}});
        // The whole object is compared, so an extra key would fail too. The question had no id,
        // and the answer has none either.
        QCOMPARE(answer, (QJsonObject{{"t", "r"}, {"count", 0}, {"rows", QJsonArray()}, {"badgeKind", ""}, {"badgeN", 0}}));
    }

    void refusedOnASharedLibrary()
    {
        installShareStandIns();
        // Apart from "_share" and the id this is the question that throughTheWorker gets answered,
        // for the same folder, so the refusal comes from the share and not from the album.
        const QJsonObject answer =
            m_rig->ask(QJsonObject{{"t", "q"}, {"q", "versions"}, {"_share", "whole"}, {"dir", m_f->key("v1")}});
        QCOMPARE(answer.value("code").toString(), QString("forbidden"));
        QCOMPARE(answer.value("msg").toString(), QString("not available on a shared library"));
    }
};

VELMORA_TEST_MAIN(TestVersionsAnswers)
#include "tst_versionsanswers.moc"
