/*
 * Finds the person behind each album's credit in the album database and gives all of that person's
 * records one shelf name. Albums whose signature differs from the one in shelf_seen are picked,
 * each is matched to a person, and the other records of the persons involved are drawn in. One
 * name is then chosen per person, and the album columns and new signatures are written in one
 * transaction. The signature is built once in SQL and once in C++, and the two must agree for a
 * finished record to be left alone.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/scan/recordsinuse.h"
#include "librarian/shelfnames.h"
#include "library/schema/dbutil.h"
#include "library/schema/schemaladder.h"
#include "records/albumdbopen.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// Qt keeps connections by name, so each way out of the step that follows opening has to remove
// this one, after the handles using it are gone.
const char *const shelfConnection = "velmora_mb_shelf";

// Ends in a space because callers append their own JOIN or WHERE. Both uses go through
// readShelfCandidate, so the column order has to stay in step with it. The LEFT JOIN keeps albums
// that have no enrich_album row.
const QString &baseQuery()
{
    static const QString sql = QStringLiteral(
        "SELECT a.id, a.dir, a.artist, COALESCE(a.genre,''), COALESCE(e.mbid,''),       COALESCE(a.shelf_artist,''), "
        "COALESCE(a.name_latin,''), COALESCE(a.artist_search,''),       COALESCE(e.works_from,'') || '|' || "
        "COALESCE(e.guess_from,'') FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir ");
    return sql;
}

// What the stored signature of a record is compared with; :stamp is the database stamp.
const QString &signatureExpression()
{
    // Field for field the same as signatureOf, in the same order and with the same separator. A
    // change to one side alone makes the stored signatures differ, and those records are picked on
    // each run.
    static const QString sql = QStringLiteral(
        "CAST(a.id AS TEXT) || char(31) || a.artist || char(31) || COALESCE(a.genre,'') || char(31) || COALESCE(e.mbid,'') "
        "|| char(31) || (COALESCE(e.works_from,'') || '|' || COALESCE(e.guess_from,'')) || char(31) || :stamp || char(31) || "
        "COALESCE(a.shelf_artist,'') || char(31) || COALESCE(a.name_latin,'') || char(31) || COALESCE(a.artist_search,'')");
    return sql;
}

// person is the artist's id in the album database, with 0 for nobody found. fromwork is set when
// the release or the composer led to the person, and clear when the credit's own name did.
struct ShelfArtist
{
    qint64 person = 0;
    QString canon;
    bool fromwork = false;
};

// The three shelf columns are passed apart from the row because, after an update, the signature
// must hold the values just written and not those read at the start.
QString signatureOf(const ShelfRow &row, const QString &stamp, const QString &shelfArtist, const QString &nameLatin,
                    const QString &artistSearch)
{
    const QChar unit(0x1F);
    return QStringList{QString::number(row.id), row.credit, row.genre, row.mbid, row.works, stamp, shelfArtist, nameLatin,
                       artistSearch}
        .join(unit);
}

// With Unicode properties on, \w covers letters outside ASCII, so a Greek name is split into words
// and not thrown away as separators.
QStringList wordsOf(const QString &text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption);
    return Library::fold(text).split(nonWord, Qt::SkipEmptyParts);
}

// The credit is the tail of the composer's name: fewer words, the same last words, and not a
// scrap of a name (at least four letters together).
bool creditIsComposerTail(const QString &credit, const QString &composer)
{
    // Credit "Beethoven" against "Ludwig van Beethoven" has 1 word to 3, so the offset is 2 and
    // the last words are compared. "Carl Bach" against "Carl Philipp Emanuel Bach" fails, as Carl
    // meets Emanuel. A credit with as many words as the composer is refused here and left to the
    // lookup by name.
    const QStringList creditWords = wordsOf(credit);
    const QStringList composerWords = wordsOf(composer);
    if (creditWords.isEmpty() || creditWords.size() >= composerWords.size())
        return false;
    if (creditWords.join(QString()).size() < 4)
        return false;
    const qsizetype offset = composerWords.size() - creditWords.size();
    for (qsizetype k = 0; k < creditWords.size(); ++k) {
        if (creditWords.at(k) != composerWords.at(offset + k))
            return false;
    }
    return true;
}

// Empty text is stored as NULL. The queries read it back as empty through COALESCE, so comparisons
// and signatures see no difference.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

void Librarian::stepShelf(QSqlDatabase &db)
{
    if (!createShelfSeen(db))
        qWarning().noquote() << QStringLiteral("[shelf] shelf_seen could not be made");
    // Drops remembered rows whose folder has no album any more, so that they don't count as
    // records of a person.
    execOn(db,
           QStringLiteral("DELETE FROM shelf_seen WHERE NOT EXISTS (SELECT 1 FROM albums a WHERE a.dir=shelf_seen.dir)"),
           "shelf_seen: gone");
    // Stays NULL when meta holds no stamp. In SQL a NULL makes the whole joined signature NULL,
    // which equals nothing, so until a stamp exists each album with a credit is picked.
    QVariant stampValue{QMetaType(QMetaType::QString)};
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='mb_db_stamp'")) && q.next())
            stampValue = q.value(0).toString();
    }
    const QString stamp = stampValue.toString();

    QList<ShelfRow> work;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        // Picks both kinds of due record at once: folders never seen, and folders whose signature
        // no longer matches because a credit, a genre, the stamp or a shelf column changed.
        if (!pick.prepare(baseQuery() + QStringLiteral("WHERE a.artist<>'' AND NOT EXISTS (SELECT 1 FROM shelf_seen s WHERE "
                                                       "s.dir=a.dir AND s.sig=")
                          + signatureExpression() + QStringLiteral(")")))
            return;
        pick.bindValue(QStringLiteral(":stamp"), stampValue);
        if (!execLogged(pick, "shelf: pick"))
            return;
        while (pick.next())
            work.append(readShelfCandidate(pick));
    }
    if (work.isEmpty())
        return;

    // Started after the pick, so the time in the log covers the matching and the writing.
    QElapsedTimer timer;
    timer.start();
    // What the last run decided for each picked folder. It is needed to find the person a record
    // is leaving, whose shelf name may change as well.
    QHash<QString, ShelfArtist> previous;
    {
        QSqlQuery seen(db);
        if (seen.prepare(QStringLiteral("SELECT person, COALESCE(canon,''), COALESCE(fromwork,0) FROM shelf_seen WHERE dir=?"))) {
            for (const ShelfRow &row : std::as_const(work)) {
                seen.bindValue(0, row.dir);
                if (seen.exec() && seen.next())
                    previous.insert(row.dir, {seen.value(0).toLongLong(), seen.value(1).toString(), seen.value(2).toInt() != 0});
                seen.finish();
            }
        }
    }

    int found = 0, foundFromWork = 0, foundFromName = 0, returned = 0, keys = 0, skeletons = 0;
    {
        QSqlDatabase mbdb;
        // On a failed open the handle is emptied before the connection is removed, since Qt wants
        // no handle left on it. No signature has been written, so the records stay due.
        if (!mb::openAlbumDatabase(mbdb, QString::fromLatin1(shelfConnection), currentRecordsPath(), mb::OpenMode::ReadOnly)) {
            mbdb = QSqlDatabase();
            QSqlDatabase::removeDatabase(QString::fromLatin1(shelfConnection));
            return;
        }
        QSqlQuery releaseArtist(mbdb), byName(mbdb), spellings(mbdb), leadComposer(db);
        // gid is compared as bytes. unhex with one argument gives NULL on a hyphen, and nothing
        // would match, which is why the hyphens are taken out of the mbid before it is bound.
        const bool haveR = releaseArtist.prepare(QStringLiteral(
            "SELECT ar.id, ar.name FROM release r JOIN artist ar ON ar.gid=r.artist_gid WHERE r.gid=unhex(?) AND r.artist_gid IS "
            "NOT NULL"));
        // Grouping by artist makes several matching spellings of one artist a single row. Two rows
        // are enough to show that the name is shared, hence the limit.
        const bool haveN = byName.prepare(QStringLiteral("SELECT ar.id, ar.name FROM artist_name n JOIN artist ar ON "
                                                         "ar.id=n.artist WHERE n.name=? COLLATE NOCASE GROUP BY ar.id LIMIT 2"));
        const bool haveS = spellings.prepare(QStringLiteral("SELECT name FROM artist_name WHERE artist=?"));
        if (!haveS)
            qWarning().noquote() << QStringLiteral("[shelf] δεν μπορώ να ρωτήσω για εναλλακτικές γραφές: %1")
                                        .arg(spellings.lastError().text());
        // The queries are emptied before the connection is closed and removed, because they hold
        // on to it. leadComposer is not among them: it runs on the library's own database.
        const auto closeAlbumDatabase = [&]() {
            releaseArtist = QSqlQuery();
            byName = QSqlQuery();
            spellings = QSqlQuery();
            mbdb.close();
            mbdb = QSqlDatabase();
            QSqlDatabase::removeDatabase(QString::fromLatin1(shelfConnection));
        };
        if (!haveR && !haveN) {
            closeAlbumDatabase();
            return;
        }
        // Picks the composer with the most counted rows on the album: 7 by one and 3 by another
        // give the first.
        const bool haveC = leadComposer.prepare(QStringLiteral(
            "SELECT composer_name, count(*) n FROM album_composition WHERE album=? AND classical=1 AND own=0 AND composer_name "
            "IS NOT NULL GROUP BY composer ORDER BY n DESC LIMIT 1"));

        // One artist bearing the name, or none when two do.
        const auto onlyArtistNamed = [&byName](const QString &name, ShelfArtist *out) {
            // out is written just on success, so a failed try leaves the caller's value as it was.
            byName.bindValue(0, name);
            if (!byName.exec() || !byName.next())
                return false;
            const ShelfArtist first{byName.value(0).toLongLong(), byName.value(1).toString(), false};
            const bool ambiguous = byName.next();
            byName.finish();
            if (ambiguous)
                return false;
            *out = first;
            return true;
        };

        // The person behind each picked credit.
        QHash<QString, ShelfArtist> foundFor;
        bool stopped = false;
        for (const ShelfRow &row : std::as_const(work)) {
            if (m_library.librarianStopped()) {
                stopped = true;
                break;
            }
            ShelfArtist who;
            bool have = false;
            // The evidence is tried in order: the release's artist for a classical record with an
            // mbid, then the lead composer if the credit is the tail of that name, then the credit
            // itself. The first that succeeds ends the search.
            if (haveR && row.genre.contains(QLatin1String("Classical"), Qt::CaseInsensitive) && !row.mbid.isEmpty()) {
                releaseArtist.bindValue(0, QString(row.mbid).remove(QLatin1Char('-')));
                if (releaseArtist.exec() && releaseArtist.next()) {
                    who = {releaseArtist.value(0).toLongLong(), releaseArtist.value(1).toString(), true};
                    have = true;
                }
                releaseArtist.finish();
            }
            if (!have && haveC && haveN) {
                leadComposer.bindValue(0, row.id);
                QString composer;
                if (leadComposer.exec() && leadComposer.next())
                    composer = leadComposer.value(0).toString();
                leadComposer.finish();
                if (!composer.isEmpty() && creditIsComposerTail(row.credit, composer) && onlyArtistNamed(composer, &who)) {
                    who.fromwork = true;
                    have = true;
                }
            }
            if (!have && haveN && onlyArtistNamed(row.credit, &who)) {
                who.fromwork = false;
                have = true;
            }
            if (!have)
                who = ShelfArtist();
            // Stored even when nobody was found. The empty entry overrides the remembered person,
            // so an old match that no longer holds is let go.
            foundFor.insert(row.dir, who);
        }

        // Takes in both the new and the former person. If a record moves from person 12 to person
        // 40, the script counts of both change, and so may both names.
        QSet<qint64> touched;
        for (auto it = foundFor.cbegin(); it != foundFor.cend(); ++it) {
            if (it->person != 0)
                touched.insert(it->person);
            const auto before = previous.constFind(it.key());
            if (before != previous.cend() && before->person != 0)
                touched.insert(before->person);
        }

        // The other records of every touched person: its shelf name rests on all of them.
        if (!stopped) {
            // Holds the folders already in work, so none is added twice and a freshly judged
            // record isn't replaced by its remembered match.
            QSet<QString> inList;
            for (const ShelfRow &row : std::as_const(work))
                inList.insert(row.dir);
            QSqlQuery siblings(db), seen(db);
            const bool ready = siblings.prepare(baseQuery() + QStringLiteral("JOIN shelf_seen s ON s.dir=a.dir WHERE a.artist<>'' "
                                                                             "AND s.person=?"))
                && seen.prepare(QStringLiteral("SELECT COALESCE(canon,''), COALESCE(fromwork,0) FROM shelf_seen WHERE dir=?"));
            for (const qint64 person : std::as_const(touched)) {
                if (!ready)
                    break;
                siblings.bindValue(0, person);
                if (!siblings.exec())
                    continue;
                while (siblings.next()) {
                    const ShelfRow row = readShelfCandidate(siblings);
                    if (inList.contains(row.dir))
                        continue;
                    inList.insert(row.dir);
                    work.append(row);
                    seen.bindValue(0, row.dir);
                    if (seen.exec() && seen.next())
                        previous.insert(row.dir, {person, seen.value(0).toString(), seen.value(1).toInt() != 0});
                    seen.finish();
                }
            }
        }

        // Grouping by person.
        QSet<QString> writeSet;
        QHash<qint64, qint64> personOfAlbum;
        QHash<qint64, QString> personName;
        QHash<qint64, bool> personFromWork;
        QHash<qint64, QMap<int, int>> personScripts;
        // A fresh finding goes before the remembered one. Records judged in this run are written
        // even with no person, so that their columns can go back to the plain credit; the rest are
        // written just when their person is touched.
        for (const ShelfRow &row : std::as_const(work)) {
            ShelfArtist entry;
            const auto own = foundFor.constFind(row.dir);
            if (own != foundFor.cend()) {
                entry = own.value();
                writeSet.insert(row.dir);
            } else {
                const auto before = previous.constFind(row.dir);
                if (before == previous.cend())
                    continue;
                entry = before.value();
            }
            if (entry.person == 0 || !touched.contains(entry.person))
                continue;
            writeSet.insert(row.dir);
            personOfAlbum.insert(row.id, entry.person);
            personName.insert(entry.person, entry.canon);
            personFromWork.insert(entry.person, entry.fromwork);
            // Counts a person's credits by the script of their first letter. Three credits in one
            // script and one in another give counts of 3 and 1, from which the dominant script is
            // chosen.
            ++personScripts[entry.person][scriptOfFirstLetter(row.credit)];
        }

        // Chosen once per person and not per album, so that all of a person's records get the same
        // name. Without the spellings query a null pointer is passed.
        QHash<qint64, QString> personShelf;
        for (auto it = personName.cbegin(); it != personName.cend(); ++it) {
            const int dominant = dominantScript(personScripts.value(it.key()), scriptOfFirstLetter(it.value()));
            personShelf.insert(it.key(), personShelfName(it.key(), it.value(), dominant, haveS ? &spellings : nullptr));
        }

        QSqlQuery update(db), remember(db);
        update.prepare(QStringLiteral("UPDATE albums SET shelf_artist=?, artist_search=?, name_latin=? WHERE id=?"));
        remember.prepare(QStringLiteral("INSERT OR REPLACE INTO shelf_seen(dir, sig, person, canon, fromwork) VALUES(?,?,?,?,?)"));
        // An album's columns and its signature are saved in the same transaction. A stop leaves
        // the loop and still commits the records already written.
        db.transaction();
        for (const ShelfRow &row : std::as_const(work)) {
            if (m_library.librarianStopped())
                break;
            if (!writeSet.contains(row.dir))
                continue;
            const auto person = personOfAlbum.constFind(row.id);
            // With no person the name is empty, and the columns are worked out from the credit
            // alone.
            const QString shelfName = person != personOfAlbum.cend() ? personShelf.value(person.value()) : QString();
            const bool fromwork = person != personOfAlbum.cend() && personFromWork.value(person.value());
            const ShelfColumns columns = shelfColumnsFor(row.credit, shelfName);
            const bool same = columns.shelfArtist == row.shelfArtist && columns.artistSearch == row.artistSearch
                && columns.nameLatin == row.nameLatin;
            if (!same) {
                update.bindValue(0, textOrNull(columns.shelfArtist));
                update.bindValue(1, columns.artistSearch);
                update.bindValue(2, textOrNull(columns.nameLatin));
                update.bindValue(3, row.id);
                execLogged(update, "shelf: albums");
                // Each updated album goes up in one counter: a changed shelf name first, then a
                // changed name_latin, and what remains is a changed search key.
                if (columns.shelfArtist != row.shelfArtist) {
                    if (!columns.shelfArtist.isEmpty()) {
                        ++found;
                        ++(fromwork ? foundFromWork : foundFromName);
                    } else {
                        ++returned;
                    }
                } else if (columns.nameLatin != row.nameLatin) {
                    ++skeletons;
                } else {
                    ++keys;
                }
            }
            // After a stop in the matching, the persons were judged on part of the work and their
            // other records were not loaded, so no signature is stored for such a result.
            if (stopped)
                continue;
            ShelfArtist who;
            const auto own = foundFor.constFind(row.dir);
            if (own != foundFor.cend()) {
                who = own.value();
            } else {
                const auto before = previous.constFind(row.dir);
                if (before != previous.cend())
                    who = before.value();
            }
            remember.bindValue(0, row.dir);
            // Signs the values the album should now hold, so the next pick finds them equal. If
            // the update above failed, the album still has its old columns, the signature differs
            // and the record is picked again.
            remember.bindValue(1, same ? signatureOf(row, stamp, row.shelfArtist, row.nameLatin, row.artistSearch)
                                       : signatureOf(row, stamp, columns.shelfArtist, columns.nameLatin, columns.artistSearch));
            remember.bindValue(2, who.person);
            remember.bindValue(3, who.canon);
            remember.bindValue(4, who.fromwork ? 1 : 0);
            execLogged(remember, "shelf: seen");
        }
        db.commit();
        update = QSqlQuery();
        remember = QSqlQuery();
        leadComposer = QSqlQuery();
        closeAlbumDatabase();
    }

    if (keys != 0)
        qInfo().noquote() << QStringLiteral("[organise] Κλειδιά ραφιού που είχαν ξεφύγει από το όνομά του: %1").arg(keys);
    if (skeletons != 0)
        qInfo().noquote() << QStringLiteral("[organise] Σκελετοί ονομάτων: %1 (για να βρίσκονται και γραμμένα με λατινικά)")
                                 .arg(skeletons);
    if (found != 0 || returned != 0)
        qInfo().noquote() << QStringLiteral("[organise] Ράφια: %1 δίσκοι βρήκαν το όνομα πίσω από την πίστωση (%2 από τον "
                                            "συνθέτη, %3 από το όνομα)%4 — %5 ms")
                                 .arg(found)
                                 .arg(foundFromWork)
                                 .arg(foundFromName)
                                 .arg(returned != 0 ? QStringLiteral(", %1 γύρισαν πίσω").arg(returned) : QString())
                                 .arg(timer.elapsed());
}
