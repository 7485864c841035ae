/*
 * Builds small music libraries in SQLite for tests. makeLibrary opens the database and brings its
 * schema up, threeShelves makes a fixed list of records in memory, and addRecord spreads one
 * record over the tables that describe it. The values follow from loop indexes and hashes rather
 * than chance, so the same records come out on each run. Failures are logged as warnings, and
 * addRecord also reports them through its result.
 */
#include "radiofixture.h"

#include "library/schema/schemaladder.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include <functional>

namespace velmora::test::radio {

namespace {

// Binds the values by position, so their order has to follow the question marks in sql. A failure
// to prepare or run is logged with the statement and returned as false.
bool exec(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// A shuffle value fixed by the row, so a test's shelf slices do not change from run to run.
qint64 shuffleOf(const QString &dir, const QString &genre)
{
    // The first eight bytes of the hash become one number, the first byte highest. The separator
    // keeps a folder and genre from running together.
    const QByteArray h = QCryptographicHash::hash((dir + QLatin1Char('|') + genre).toUtf8(), QCryptographicHash::Sha1);
    qint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(h.at(i));
    // Clearing the top bit keeps the value from being negative: a leading byte of 0xff counts as
    // 0x7f.
    return v & 0x7fffffffffffffffLL;
}

} // namespace

QString timeText(int seconds)
{
    // 65 gives "1:05" and 3600 gives "60:00", since there is no hours part.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QSqlDatabase makeLibrary(const QString &path, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    // The conditions run left to right and stop at the first failure, so the schema steps start
    // only on an open database that has its meta table. The connection is returned even after a
    // failure, with just the warning to show for it.
    if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"))
        || !runSchemaLadder(db, schemaSteps(), schemaStepCount(), currentSchemaVersion, nullptr, nullptr, nullptr, nullptr))
        qWarning("the radio's test library did not open at %s", qPrintable(path));
    return db;
}

bool addRecord(QSqlDatabase &db, const Record &r)
{
    // A title without a length gets 0 seconds, written "0:00", and the path key is left out where
    // no path is given.
    QJsonArray tracks;
    for (qsizetype i = 0; i < r.trackTitles.size(); ++i) {
        QJsonObject t{{QStringLiteral("title"), r.trackTitles.at(i)},
                      {QStringLiteral("time"), timeText(r.trackSeconds.value(i))}};
        if (i < r.trackPaths.size())
            t.insert(QStringLiteral("path"), r.trackPaths.at(i));
        tracks.append(t);
    }
    // The artist is bound twice, the second time for artist_search. SQLite's built-in lower()
    // folds only ASCII letters, so Greek capitals stay as they are. A year, family or firstSeen
    // left at its default goes in as NULL rather than as 0 or empty text.
    bool ok = exec(db, QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, badge, track_count, tracklist, year, family, "
                                      "artist_search, first_seen) VALUES(?, 1, ?, ?, ?, ?, ?, ?, ?, lower(?), ?)"),
                   {r.dir, r.title, r.artist, r.badge, int(r.trackTitles.size()),
                    QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact)), r.year > 0 ? QVariant(r.year) : QVariant(),
                    r.family.isEmpty() ? QVariant() : QVariant(r.family), r.artist,
                    r.firstSeen > 0 ? QVariant(r.firstSeen) : QVariant()});
    if (r.starred)
        ok = ok && exec(db, QStringLiteral("INSERT INTO listener_version(dir, starred) VALUES(?, 1)"), {r.dir});
    // Only the first shelf gets top = 1. Once ok is false the later inserts are skipped, but rows
    // already written stay, as no transaction is opened here.
    for (qsizetype i = 0; i < r.shelves.size(); ++i)
        ok = ok && exec(db, QStringLiteral("INSERT INTO album_genre(dir, genre, share, top, shuffle) VALUES(?, ?, ?, ?, ?)"),
                        {r.dir, r.shelves.at(i).first, r.shelves.at(i).second, i == 0 ? 1 : 0, shuffleOf(r.dir, r.shelves.at(i).first)});
    for (const QString &p : r.people)
        ok = ok && exec(db, QStringLiteral("INSERT INTO album_person(dir, person) VALUES(?, ?)"), {r.dir, p});
    // The enrich_album row is written only for a record that is incomplete or has an identity;
    // setting partFirst alone does not bring it about.
    if (r.notAllHere || !r.workId.isEmpty() || !r.mbid.isEmpty()) {
        // An identity the librarian derived from the album database it last worked through; a
        // part counts as current when it was found in that same derivation.
        const QVariant mbid = !r.mbid.isEmpty()      ? QVariant(r.mbid)
                              : r.workId.isEmpty() ? QVariant()
                                                   : QVariant(QStringLiteral("mbid-") + r.workId);
        // A workId of "rg:4242" without an mbid gives "mbid-rg:4242" and the derivation
        // "mbid-rg:4242|fixture". Its ending is the same text as the mb_db_stamp value inserted
        // below.
        const QVariant derived = mbid.isNull() ? QVariant() : QVariant(mbid.toString() + QStringLiteral("|fixture"));
        const bool part = r.partFirst > 0;
        // Each record that gets here offers the same key, so the repeats are ignored, and a stamp
        // already in the table is kept.
        ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES('mb_db_stamp', 'fixture')"), {});
        ok = ok && exec(db, QStringLiteral("INSERT INTO enrich_album(dir, mbid, work_id, derived_from, not_all_here, part_from, "
                                           "part_first, part_last, part_of) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {r.dir, mbid, r.workId.isEmpty() ? QVariant() : QVariant(r.workId), derived,
                         r.notAllHere ? QVariant(1) : QVariant(), part ? derived : QVariant(),
                         part ? QVariant(r.partFirst) : QVariant(), part ? QVariant(r.partLast) : QVariant(),
                         part ? QVariant(r.partOf) : QVariant()});
    }
    return ok;
}

// Gives 35 records: 12 Jazz, 12 Rock, 8 Greek, the two copies and the incomplete one. Nothing is
// written to a database until each is passed to addRecord.
QList<Record> threeShelves()
{
    QList<Record> out;
    // One shelf of count records, each of five tracks, its years from firstYear by yearStep
    // (wrapping after eleven when yearStep is 1).
    struct Shelf
    {
        QString folder, shelf, titleStem, trackStem;
        QStringList artists;
        int count, firstYear, yearStep, firstSeconds, secondsStep;
        std::function<QStringList(int)> people;
    };
    // Artists and people repeat by remainder. Twelve Jazz records over six artists make two each,
    // and each of the three numbered drummers plays on four records.
    const QList<Shelf> shelves{
        {"jazz", "Jazz", "Blue Session %1", "Jazz Tune %1-%2",
         {"Miles Quintet", "Blue Trio", "Harbour Sextet", "Night Quartet", "Coltrane Group", "Sonny Band"}, 12, 1955, 1, 200, 20,
         [](int i) { return QStringList{QStringLiteral("Paul Bassman"), QStringLiteral("Jazz Drummer %1").arg(i % 3)}; }},
        {"rock", "Rock", "Loud Nights %1", "Rock Song %1-%2",
         {"Iron Road", "Glass Kings", "Velvet Engine", "Stone Harbour", "Neon Drift", "Hollow Hills"}, 12, 1970, 1, 180, 25,
         [](int i) { return QStringList{QStringLiteral("Rock Producer"), QStringLiteral("Rock Guitar %1").arg(i % 3)}; }},
        {"entechno", "Έντεχνο", "Τραγούδια της θάλασσας %1", "Το τραγούδι του νότου %1-%2",
         {"Μαρία Λαμπράκη", "Νίκος Ορφανός", "Ελένη Σταύρου", "Γιώργος Βέρμης"}, 8, 1960, 2, 190, 15,
         [](int i) { return QStringList{QStringLiteral("Στιχουργός %1").arg(i % 2)}; }},
    };
    for (const Shelf &sh : shelves) {
        for (int i = 0; i < sh.count; ++i) {
            Record r;
            r.dir = QStringLiteral("@1/%1/%2").arg(sh.folder).arg(i, 2, 10, QLatin1Char('0'));
            r.artist = sh.artists.at(i % sh.artists.size());
            r.title = sh.titleStem.arg(i);
            r.shelves = {{sh.shelf, 1000}};
            // With a step of 1, record 11 of the Jazz shelf wraps back to 1955. The Greek shelf's
            // step of 2 runs from 1960 to 1974 without wrapping.
            r.year = sh.firstYear + (sh.yearStep == 1 ? i % 11 : sh.yearStep * i);
            r.people = sh.people(i);
            for (int t = 0; t < 5; ++t) {
                r.trackTitles.append(sh.trackStem.arg(i).arg(t));
                // Track 2 of Jazz record 3 lasts 200 + 20 * 2 + 3 = 243 seconds. Adding i gives
                // the records of a shelf different lengths for the same track position.
                r.trackSeconds.append(sh.firstSeconds + sh.secondsStep * t + i);
            }
            out.append(r);
        }
    }
    // The copies differ only in folder. Their shared workId makes addRecord give both the same
    // mbid, which identifies them as one album.
    for (const char *copy : {"copy-a", "copy-b"}) {
        Record r;
        r.dir = QStringLiteral("@1/jazz/%1").arg(QLatin1String(copy));
        r.artist = QStringLiteral("Twin Standards");
        r.title = QStringLiteral("The Same Session");
        r.shelves = {{QStringLiteral("Jazz"), 1000}};
        r.year = 1959;
        r.people = {QStringLiteral("Paul Bassman")};
        r.trackTitles = QStringList{"Twin One", "Twin Two", "Twin Three"};
        r.trackSeconds = {210, 230, 250};
        r.workId = QStringLiteral("rg:4242");
        out.append(r);
    }
    // Without a workId or mbid, this record's enrich_album row carries the not_all_here mark and a
    // NULL identity.
    Record incomplete;
    incomplete.dir = QStringLiteral("@1/rock/incomplete");
    incomplete.artist = QStringLiteral("Broken Amps");
    incomplete.title = QStringLiteral("Half There");
    incomplete.shelves = {{QStringLiteral("Rock"), 1000}};
    incomplete.year = 1975;
    incomplete.people = {QStringLiteral("Rock Producer")};
    incomplete.trackTitles = QStringList{"Missing One", "Missing Two"};
    incomplete.trackSeconds = {200, 220};
    incomplete.notAllHere = true;
    out.append(incomplete);
    return out;
}

} // namespace velmora::test::radio
