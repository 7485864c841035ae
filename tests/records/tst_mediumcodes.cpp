// A folder's medium from its badge, a release's formats and SACD layers, and identification by
// barcode and catalogue number on the curated album database.
#include "albumdbfixture.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/mediumkind.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// Builds the identifier expected for a curated release from its row number: "5" and seven hex
// digits in front, twelve hex digits at the end, both padded with zeros. Release 5030 is 13a6 in
// hex, so it gives 500013a6-0000-4000-8000-0000000013a6.
QString mbid5(int id)
{
    return QStringLiteral("5%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

} // namespace

// Qt Test runs initTestCase first, then calls a case once for each row of the _data slot that
// shares its name. The cases share one curated database and open their own matcher on it, so
// nothing a matcher remembers passes from one row to the next. A case that changes data must work
// on a separate database.
class TestMediumCodes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void badge_data();
    void badge();
    void fitOfNames_data();
    void fitOfNames();
    void formatNamesAndLayers_data();
    void formatNamesAndLayers();
    void formatsReadOncePerMatcher();
    void barcode_data();
    void barcode();
    void catalogueNumber_data();
    void catalogueNumber();
    void closedMatcherAnswersEmpty();
    void questionsUseTheirIndexes();

private:
    // Removes the folder with its databases when the test object is destroyed. The matchers are
    // local to their cases, so they are gone by then.
    QTemporaryDir m_dir;
    QString m_path;
};

// A failed check here stops the run before the first case, since without the curated database the
// expected release numbers mean nothing.
void TestMediumCodes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("curated.db"));
    QVERIFY(test::makeAlbumDb(m_path, 0, {QStringLiteral("--word-bag")}));
}

void TestMediumCodes::badge_data()
{
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("kind");
    // The rows fix the limits of the badge rules. Case and outer blanks don't matter, but extra
    // text does: "SACD 5.1" gives no kind. For sampling rates 48 still counts as CD and 48.6 as
    // high resolution. Where no plain number stands before the unit, as in "24/96 kHz" or a bare
    // "kHz", the answer falls back to CD.
    const struct { const char *badge; int kind; } rows[] = {
        {"sacd", mb::MediumSacd}, {" SACD ", mb::MediumSacd}, {"Sacd", mb::MediumSacd}, {"SACD 5.1", mb::MediumNone},
        {"DSD64", mb::MediumHiRes}, {"dsd", mb::MediumHiRes}, {"DVD-A", mb::MediumDvd}, {"DVD-Video", mb::MediumDvd},
        {"Blu-ray", mb::MediumBluRay}, {"BLU", mb::MediumBluRay}, {"96 kHz", mb::MediumHiRes},
        {"88.2kHz", mb::MediumHiRes}, {"48 kHz", mb::MediumCd}, {"44.1 kHz", mb::MediumCd},
        {"48.6 KHZ", mb::MediumHiRes}, {"24/96 kHz", mb::MediumCd}, {"kHz", mb::MediumCd}, {"cd", mb::MediumCd},
        {"flac", mb::MediumFile}, {"MP3", mb::MediumFile}, {"Ogg", mb::MediumFile}, {"ALAC", mb::MediumNone},
        {"WAV", mb::MediumNone}, {"Vinyl", mb::MediumNone}, {"", mb::MediumNone}, {"   ", mb::MediumNone},
    };
    // The empty badge needs a written name, or its row couldn't be told apart in the results.
    for (const auto &row : rows)
        QTest::newRow(row.badge[0] ? row.badge : "(empty)") << QString::fromUtf8(row.badge) << row.kind;
}

void TestMediumCodes::badge()
{
    QFETCH(QString, badge);
    QFETCH(int, kind);
    QCOMPARE(int(mb::mediumKindOfBadge(badge)), kind);
}

void TestMediumCodes::fitOfNames_data()
{
    // Kinds and fits travel as int, and the enumerators are cast below, because the type of a
    // value streamed into a row must match its column exactly.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("fit");
    QTest::addColumn<bool>("missing");
    const QStringList cd{QStringLiteral("CD")};
    const QStringList sacd{QStringLiteral("SACD")};
    const QStringList vinyl{QStringLiteral("Vinyl")};
    // The name is searched for "CD" as a part, so "SACD" satisfies a CD folder. The reverse
    // doesn't hold: "CD" has no "SACD" in it, and the SACD folder below gets absent.
    QTest::newRow("cd folder, SACD contains CD") << int(mb::MediumCd) << sacd << int(mb::MediumPresent) << false;
    // A CD folder is never answered with absent in these rows: a release with no CD among its
    // names stays undecided, and so isn't reported as missing.
    QTest::newRow("cd folder, vinyl only is undecided") << int(mb::MediumCd) << vinyl << int(mb::MediumUndecided) << false;
    QTest::newRow("sacd folder, CD release") << int(mb::MediumSacd) << cd << int(mb::MediumAbsent) << true;
    QTest::newRow("sacd folder, hybrid layer")
        << int(mb::MediumSacd) << QStringList{QStringLiteral("Hybrid sacd (CD layer)")} << int(mb::MediumPresent) << false;
    QTest::newRow("dvd folder, DVD-Video is not audio")
        << int(mb::MediumDvd) << QStringList{QStringLiteral("DVD-Video")} << int(mb::MediumAbsent) << true;
    QTest::newRow("dvd folder, dvd-audio") << int(mb::MediumDvd) << QStringList{QStringLiteral("dvd-audio")}
                                           << int(mb::MediumPresent) << false;
    QTest::newRow("blu-ray folder") << int(mb::MediumBluRay) << QStringList{QStringLiteral("CD"), QStringLiteral("Blu-ray")}
                                    << int(mb::MediumPresent) << false;
    // Fit and missing part ways here. Without names an SACD folder is absent by fit, yet missing
    // stays false, because a release that lists no formats proves nothing about its media.
    QTest::newRow("sacd folder, no names") << int(mb::MediumSacd) << QStringList() << int(mb::MediumAbsent) << false;
    QTest::newRow("cd folder, no names") << int(mb::MediumCd) << QStringList() << int(mb::MediumUndecided) << false;
    QTest::newRow("hi-res folder is never told") << int(mb::MediumHiRes) << cd << int(mb::MediumUndecided) << false;
    QTest::newRow("file folder is never told") << int(mb::MediumFile) << vinyl << int(mb::MediumUndecided) << false;
}

void TestMediumCodes::fitOfNames()
{
    QFETCH(int, kind);
    QFETCH(QStringList, names);
    QFETCH(int, fit);
    QFETCH(bool, missing);
    QCOMPARE(int(mb::mediumFitOfNames(kind, names)), fit);
    QCOMPARE(mb::mediumMissing(kind, names), missing);
}

void TestMediumCodes::formatNamesAndLayers_data()
{
    QTest::addColumn<qint64>("release");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("formats");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("layers");
    // The names of formats 51, 52 and 53 in the curated database, in that order. The expected
    // lists below depend on the order, since names come back as the ids were given.
    const QStringList hybrid{QStringLiteral("Hybrid SACD (CD layer)"), QStringLiteral("Hybrid SACD (SACD layer, 2 channels)"),
                             QStringLiteral("Hybrid SACD (SACD layer, multichannel)")};
    // Three layers need three hybrid media with equal discs and a track total that divides by
    // them: 27 / 3 = 9, which matches discs 9,9,9. When a condition fails, the answer is 1,
    // meaning the tracks are counted as they stand.
    QTest::newRow("three layers, discs 9,9,9") << qint64(5014) << 27 << QStringLiteral("51,52,53") << hybrid << 3;
    // The total passed is still 27, which divides by three, so it is the stored discs 9,9,8 that
    // refuse the layers here.
    QTest::newRow("discs 9,9,8 are not layers") << qint64(5015) << 27 << QStringLiteral("51,52,53") << hybrid << 1;
    QTest::newRow("26 tracks do not divide") << qint64(5014) << 26 << QStringLiteral("51,52,53") << hybrid << 1;
    QTest::newRow("two plain SACD media") << qint64(5011) << 18 << QStringLiteral("3,3")
                                          << QStringList{QStringLiteral("SACD"), QStringLiteral("SACD")} << 1;
    // 28 divides evenly by the four media, so an even split alone isn't enough to count them as
    // layers. The expected names repeat the multichannel one, which mid(2) takes from the end of
    // the list.
    QTest::newRow("four layer media") << qint64(5014) << 28 << QStringLiteral("51,52,53,53") << (hybrid + hybrid.mid(2))
                                      << 1;
    // Five parts give two names: the empty part, the id 99 that has no row and the "x" that is no
    // number are dropped without disturbing the names around them.
    QTest::newRow("empty part and unknown id skipped")
        << qint64(5014) << 27 << QStringLiteral("1,,51,99,x") << QStringList{QStringLiteral("CD"), hybrid.first()} << 1;
    QTest::newRow("no formats") << qint64(5014) << 27 << QString() << QStringList() << 1;
}

void TestMediumCodes::formatNamesAndLayers()
{
    QFETCH(qint64, release);
    QFETCH(int, tracks);
    QFETCH(QString, formats);
    QFETCH(QStringList, names);
    QFETCH(int, layers);
    mb::Matcher matcher(m_path);
    QVERIFY(matcher.isOpen());
    QCOMPARE(matcher.formatNames(formats), names);
    QCOMPARE(matcher.sacdLayerCount(release, tracks, formats), layers);
    // The matcher and the free function differ on an empty list. For an SACD folder
    // mediumFitOfNames answers absent, while the matcher answers undecided when there are no
    // formats to judge.
    QCOMPARE(int(matcher.mediumFit(mb::MediumSacd, formats)), int(names.isEmpty() ? mb::MediumUndecided
                                                                                   : mb::mediumFitOfNames(mb::MediumSacd, names)));
}

void TestMediumCodes::formatsReadOncePerMatcher()
{
    // A database of its own, because the format row is renamed below and the other cases expect
    // "SACD" in the shared one.
    const QString path = m_dir.filePath(QStringLiteral("formats-once.db"));
    QVERIFY(test::makeAlbumDb(path, 0, {QStringLiteral("--word-bag")}));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    // Asked before the row is renamed, so the matcher has certainly read the old name by then.
    // Without this call the later comparison would not show that it was kept.
    QCOMPARE(matcher.formatNames(QStringLiteral("3")), QStringList{QStringLiteral("SACD")});
    // Renamed behind the matcher's back: this matcher keeps what it read, a new one sees the change.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("update format set name='Renamed' where id=3")}));
    QCOMPARE(matcher.formatNames(QStringLiteral("3")), QStringList{QStringLiteral("SACD")});
    mb::Matcher fresh(path);
    QCOMPARE(fresh.formatNames(QStringLiteral("3")), QStringList{QStringLiteral("Renamed")});
}

void TestMediumCodes::barcode_data()
{
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("release");
    QTest::addColumn<QString>("reason");
    const QString grey = QStringLiteral("Hollis Grey");
    QTest::newRow("12 digits stored as 12") << QStringLiteral("724301234567") << 10 << QStringLiteral("Mira Okafor")
                                            << 0 << qint64(1) << QStringLiteral("barcode 724301234567");
    QTest::newRow("12 digits with blanks and hyphens") << QStringLiteral("0 93624-92132 7") << 6 << QString() << 0
                                                       << qint64(5033) << QStringLiteral("barcode 093624921327");
    // The expected reason carries the code in the form that was found, not as it was typed:
    // 0093624921327 is typed and 093624921327 is reported. The next row goes the other way, from
    // 12 digits to 13.
    QTest::newRow("13 digits with a leading 0 asked as 12 too") << QStringLiteral("0093624921327") << 6 << QString()
                                                                 << 0 << qint64(5033)
                                                                 << QStringLiteral("barcode 093624921327");
    QTest::newRow("12 digits asked with a 0 in front") << QStringLiteral("075678123457") << 7 << QString() << 0
                                                       << qint64(5034) << QStringLiteral("barcode 0075678123457");
    QTest::newRow("13 digits without a leading 0 asked once") << QStringLiteral("5012345678900") << 12 << QString()
                                                               << 0 << qint64(2) << QStringLiteral("barcode 5012345678900");
    // Cutting the first digit would leave 724301234567, which is the code of release 1, so a match
    // here would mean that a digit other than 0 had been dropped.
    QTest::newRow("13 digits not beginning with 0 are not cut") << QStringLiteral("1724301234567") << 10 << QString()
                                                                 << 0 << qint64(0) << QString();
    QTest::newRow("7 digits are not asked") << QStringLiteral("7243012") << 10 << QString() << 0 << qint64(0) << QString();
    QTest::newRow("no digits") << QStringLiteral("none") << 10 << QString() << 0 << qint64(0) << QString();
    // Three editions share this code. By date 5032 comes first, but 5030 has the folder's ten
    // tracks, and an equal count is sorted ahead of the date.
    QTest::newRow("same track count wins over earlier with art") << QStringLiteral("4006381333931") << 10 << grey << 0
                                                                  << qint64(5030) << QStringLiteral("barcode 4006381333931");
    QTest::newRow("the other count picks the other edition") << QStringLiteral("4006381333931") << 14 << grey << 0
                                                              << qint64(5032) << QStringLiteral("barcode 4006381333931");
    // The kind of folder outweighs the order of the question: 5030 would come first for ten
    // tracks, yet the SACD edition 5031 is taken.
    QTest::newRow("sacd folder takes the later SACD edition") << QStringLiteral("4006381333931") << 10 << grey
                                                               << int(mb::MediumSacd) << qint64(5031)
                                                               << QStringLiteral("barcode 4006381333931");
    QTest::newRow("cd folder keeps the order of the question") << QStringLiteral("4006381333931") << 10 << grey
                                                                << int(mb::MediumCd) << qint64(5030)
                                                                << QStringLiteral("barcode 4006381333931");
    // A count of 0 equals no edition's count, so the date decides and 5032 comes first. Nor does
    // the limit on surplus tracks apply, or an edition of 14 tracks would be refused.
    QTest::newRow("folder count unknown") << QStringLiteral("4006381333931") << 0 << grey << 0 << qint64(5032)
                                          << QStringLiteral("barcode 4006381333931");
    const QString thirty = QStringLiteral("5099749534728");
    const QString mantell = QStringLiteral("Ode Mantell");
    const QString reason = QStringLiteral("barcode 5099749534728");
    // A release with more tracks than the folder passes when its count is a whole multiple: 30 = 3
    // x 10 here and 2 x 15 in the next row. For 14 or 11 there is a remainder, so the match is
    // refused. A release with fewer tracks than the folder, 30 against 40, passes without that
    // test.
    QTest::newRow("30 tracks for 10: three layers") << thirty << 10 << mantell << 0 << qint64(5035) << reason;
    QTest::newRow("30 tracks for 15: twice") << thirty << 15 << mantell << 0 << qint64(5035) << reason;
    QTest::newRow("30 tracks for 14: refused") << thirty << 14 << mantell << 0 << qint64(0) << QString();
    QTest::newRow("30 tracks for 11: refused") << thirty << 11 << mantell << 0 << qint64(0) << QString();
    QTest::newRow("30 tracks for 40: fewer pass") << thirty << 40 << mantell << 0 << qint64(5035) << reason;
    QTest::newRow("various artists never block") << thirty << 30 << QStringLiteral("Various Artists") << 0
                                                 << qint64(5035) << reason;
    QTest::newRow("an unrelated artist refuses") << thirty << 30 << QStringLiteral("Brass Kettle Quartet") << 0
                                                 << qint64(0) << QString();
}

void TestMediumCodes::barcode()
{
    QFETCH(QString, barcode);
    QFETCH(int, tracks);
    QFETCH(QString, artist);
    QFETCH(int, kind);
    QFETCH(qint64, release);
    QFETCH(QString, reason);
    mb::Matcher matcher(m_path);
    QVERIFY(matcher.isOpen());
    // The failure count is taken before the question and compared after it. A question that failed
    // in the database would also give release 0, and the rows that expect no match would then pass
    // for the wrong reason.
    const int failures = mb::askFailures();
    const mb::Match m = matcher.identifyByBarcode(barcode, tracks, artist, kind);
    QCOMPARE(mb::askFailures(), failures);
    QCOMPARE(m.releaseId, release);
    QCOMPARE(m.reason, reason);
    QCOMPARE(m.certainty, release ? 2 : 0);
    // Releases 1 and 2 don't follow the identifier pattern of mbid5, so the closer look is kept to
    // the curated rows from 5000 on.
    if (release >= 5000) {
        QCOMPARE(m.mbid, mbid5(int(release)));
        QVERIFY(!m.artist.isEmpty() && !m.title.isEmpty() && m.year.size() == 4 && m.trackCount > 0);
        // Stays at -1 because the question is given no track lengths to compare.
        QCOMPARE(m.largestDifference, -1);
    }
}

void TestMediumCodes::catalogueNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("release");
    QTest::addColumn<QString>("reason");
    // Numbers are compared in a bare form, upper case without blanks or punctuation. "lbl
    // srcd-2510" and "LBL.SRCD/2510" both become LBLSRCD2510, and the reason shows that form.
    const QString reason = QStringLiteral("catalogue number LBLSRCD2510");
    QTest::newRow("blanks, case and hyphen dropped") << QStringLiteral("lbl srcd-2510") << 8 << QString() << 0
                                                     << qint64(5036) << reason;
    QTest::newRow("sacd folder prefers the SACD edition") << QStringLiteral("LBL.SRCD/2510") << 8
                                                          << QStringLiteral("Ravi Solberg") << int(mb::MediumSacd)
                                                          << qint64(5037) << reason;
    QTest::newRow("cd folder takes the earlier") << QStringLiteral("LBLSRCD2510") << 8 << QString() << int(mb::MediumCd)
                                                 << qint64(5036) << reason;
    QTest::newRow("unrelated artist refuses") << QStringLiteral("LBLSRCD2510") << 8 << QStringLiteral("Brass Kettle Quartet")
                                              << 0 << qint64(0) << QString();
    QTest::newRow("too many tracks refuses") << QStringLiteral("LBLSRCD2510") << 3 << QString() << 0 << qint64(0)
                                             << QString();
    // A number found under two artists is refused even though the folder names an artist.
    QTest::newRow("shared by two artists") << QStringLiteral("VLM-1001") << 4 << QStringLiteral("Orla Finch") << 0
                                           << qint64(0) << QString();
    QTest::newRow("no digit") << QStringLiteral("ABCD") << 4 << QString() << 0 << qint64(0) << QString();
    // The length is judged after the punctuation is dropped: "A-1" leaves two characters.
    QTest::newRow("fewer than four characters") << QStringLiteral("A-1") << 4 << QString() << 0 << qint64(0) << QString();
    QTest::newRow("unknown number") << QStringLiteral("ZZZ999") << 4 << QString() << 0 << qint64(0) << QString();
    // The quotes must reach the database as a value. Read as part of the statement they would
    // match unrelated rows or break it, and the second would show in the failure count.
    QTest::newRow("query syntax is only text") << QStringLiteral("1' or '1'='1") << 4 << QString() << 0 << qint64(0)
                                               << QString();
}

void TestMediumCodes::catalogueNumber()
{
    QFETCH(QString, number);
    QFETCH(int, tracks);
    QFETCH(QString, artist);
    QFETCH(int, kind);
    QFETCH(qint64, release);
    QFETCH(QString, reason);
    mb::Matcher matcher(m_path);
    QVERIFY(matcher.isOpen());
    const int failures = mb::askFailures();
    const mb::Match m = matcher.identifyByCatalogueNumber(number, tracks, artist, kind);
    QCOMPARE(mb::askFailures(), failures);
    QCOMPARE(m.releaseId, release);
    QCOMPARE(m.reason, reason);
    QCOMPARE(m.certainty, release ? 2 : 0);
    if (release)
        QCOMPARE(m.mbid, mbid5(int(release)));
}

void TestMediumCodes::closedMatcherAnswersEmpty()
{
    // The file is never created, so the matcher stays closed. The questions below are ones that
    // the open database answers, such as three layers for release 5014, so the empty answers come
    // from the closed state alone.
    mb::Matcher closed(m_dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!closed.isOpen());
    const int failures = mb::askFailures();
    QCOMPARE(closed.identifyByBarcode(QStringLiteral("724301234567"), 10, QString(), 0).certainty, 0);
    QCOMPARE(closed.identifyByCatalogueNumber(QStringLiteral("LBLSRCD2510"), 8, QString(), 0).certainty, 0);
    QVERIFY(closed.formatNames(QStringLiteral("1,3")).isEmpty());
    QCOMPARE(int(closed.mediumFit(mb::MediumSacd, QStringLiteral("3"))), int(mb::MediumUndecided));
    QCOMPARE(closed.sacdLayerCount(5014, 27, QStringLiteral("51,52,53")), 1);
    // A closed matcher must answer without counting a failure, or a computer without the database
    // would look like one with a broken one.
    QCOMPARE(mb::askFailures(), failures);
}

void TestMediumCodes::questionsUseTheirIndexes()
{
    mb::Matcher matcher(m_path);
    QVERIFY(matcher.isOpen());
    // The statements are written out here, so a change to the matcher's own questions has to be
    // repeated in this list to stay covered. Both searches put an equal track count first, then
    // dated rows before undated ones, then the earlier date, and keep eight rows at most.
    const QString statements[] = {
        QStringLiteral("select id, gid, artist, title, ntracks, date, art, formats from release where barcode = ? order by "
                       "(ntracks = ?) desc, (date is null or date = '') asc, date asc, (art & 1) desc limit 8"),
        QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, r.formats from catno c join release "
                       "r on r.id = c.release where c.catno = ? order by (r.ntracks = ?) desc, (r.date is null or r.date = "
                       "'') asc, r.date asc, (r.art & 1) desc limit 8"),
        QStringLiteral("select discs from tracklist where id = ?"),
    };
    for (const QString &statement : statements) {
        // Uses the matcher's own connection, so the plan is made against the database it has open.
        // The false keeps Qt from opening the connection by itself.
        QSqlQuery q(QSqlDatabase::database(matcher.connectionName(), false));
        QVERIFY2(q.prepare(QStringLiteral("explain query plan ") + statement), qPrintable(statement));
        q.addBindValue(QStringLiteral("1"));
        // The number of bound values must equal the number of placeholders or exec fails; the
        // tracklist question has one, the others two.
        if (statement.count(QLatin1Char('?')) > 1)
            q.addBindValue(1);
        QVERIFY(q.exec());
        QStringList plan;
        while (q.next())
            plan << q.value(3).toString();
        // Without this check an empty plan would pass, as the loop below would have nothing to
        // look at.
        QVERIFY2(!plan.isEmpty(), qPrintable(statement));
        // SQLite describes a walk through a whole table or index as SCAN and a lookup by key as
        // SEARCH. A separate sorting step for the order by is allowed, since its text begins
        // differently.
        for (const QString &step : std::as_const(plan))
            QVERIFY2(!step.startsWith(QLatin1String("SCAN")), qPrintable(plan.join(QLatin1String(" | "))));
    }
}

VELMORA_TEST_MAIN(TestMediumCodes)
#include "tst_mediumcodes.moc"
