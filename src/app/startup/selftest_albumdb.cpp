// --discidtest and --mbask: the album database put to work on the listener's own folders, reading
// only. --discidtest names folders by the disc id of their cue sheet and compares the answer with
// what the library stored; --mbask asks the matcher about one folder as the librarian would.
#include "selftest.h"

#include "audio/discs/dvdaudio.h"
#include "common/loc.h"
#include "librarian/evidence.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

namespace velmora::selftest {

namespace {

// Puts folders and typed names to the album matcher and prints what it answers. Both modes begin
// at openMatcher and end with cannotRun when it gives null; past that point they end with passed
// whatever was found, so a disagreement is read in the printout and not in the exit status. The
// disc id mode sets the matcher's answer beside the mbid read from the library's own database. The
// asking mode turns its positional arguments, and track lengths when it has them, into one or two
// queries.
std::unique_ptr<mb::Matcher> openMatcher()
{
    const QString path = mb::currentDatabasePath();
    auto matcher = std::make_unique<mb::Matcher>(path);
    if (!matcher->isOpen()) {
        qWarning().noquote() << QStringLiteral("no MusicBrainz database at") << path;
        return nullptr;
    }
    return matcher;
}

// 2 is the sure answer and 1 the doubtful one; every other value, 0 included, reads as nothing.
QString certaintyWord(int certainty)
{
    return certainty == 2 ? QStringLiteral("SURE") : certainty == 1 ? QStringLiteral("maybe") : QStringLiteral("nothing");
}

} // namespace

int runDiscIdTest(const Context &context)
{
    const std::unique_ptr<mb::Matcher> matcher = openMatcher();
    if (!matcher)
        return cannotRun;
    const QString connection = QStringLiteral("discidcmp");
    // Each counter narrows the one before: 10 folders, 7 with a table of contents, 5 of those
    // named, and the 5 split into agree, differ and fresh, say 3, 1 and 1.
    int folders = 0, tocs = 0, named = 0, agree = 0, differ = 0, fresh = 0;
    {
        // The handle and its queries live in this block alone, under a connection name of their
        // own. Qt wants them gone before removeDatabase, or it warns that the connection is still
        // in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(libraryDbPath());
        // Connect options count only when they are set before open.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        for (const QString &folder : context.args) {
            ++folders;
            const QString id = librarian::folderDiscId(folder);
            // Cut to 46 and padded to 48, so at least two spaces stand before the next column.
            const QString name = QFileInfo(folder).fileName().left(46).leftJustified(48);
            if (id.isEmpty()) {
                qInfo().noquote() << QStringLiteral("  %1  (no table of contents)").arg(name);
                continue;
            }
            ++tocs;
            const mb::Match m = matcher->releaseByDiscId(id);
            QString stored;
            {
                QSqlQuery q(db);
                // The library keys a record by its stored form; a folder outside every anchor by its path.
                q.prepare(QStringLiteral("SELECT mb_status,mbid FROM enrich_album WHERE dir IN (?, ?)"));
                // Bound in the order of the two marks in the IN list; a row under either form will
                // do, and the first one returned is taken.
                q.addBindValue(loc::key(folder));
                q.addBindValue(folder);
                if (q.exec() && q.next())
                    stored = q.value(1).toString();
            }
            // Only a sure match counts as named; a certainty of 1 is reported like no match at
            // all.
            if (m.certainty != 2) {
                qInfo().noquote() << QStringLiteral("  %1  %2  (not in the database)").arg(name, id);
                continue;
            }
            ++named;
            QString verdict;
            if (stored.isEmpty()) {
                verdict = QStringLiteral("NEW — the names found nothing");
                ++fresh;
            } else if (stored == m.mbid) {
                verdict = QStringLiteral("agrees");
                ++agree;
            } else {
                verdict = QStringLiteral("DIFFERS from the name match");
                ++differ;
            }
            qInfo().noquote() << QStringLiteral("  %1  →  %2 — %3 (%4)   [%5]").arg(name, m.artist, m.title, m.year, verdict);
            // A second lookup only for a disagreement, so that the release behind the stored mbid
            // can be read beside the new one.
            if (!stored.isEmpty() && stored != m.mbid) {
                const mb::Match r = matcher->releaseByMbid(stored);
                qInfo().noquote() << QStringLiteral("        the names had:  %1 — %2 (%3)").arg(r.artist, r.title, r.year);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    qInfo().noquote() << QStringLiteral("\ndiscidtest: %1 of %2 had a table of contents, %3 named a release")
                             .arg(tocs)
                             .arg(folders)
                             .arg(named);
    qInfo().noquote() << QStringLiteral("            against the name matcher: %1 agree, %2 DIFFER, %3 new")
                             .arg(agree)
                             .arg(differ)
                             .arg(fresh);
    return passed;
}

// The arguments go by position: folder or image, title, artist, track count, and optionally the
// lengths in seconds with commas between. The first four are read without a size check, so the row
// of this mode must ask for at least four.
int runMbAsk(const Context &context)
{
    const std::unique_ptr<mb::Matcher> matcher = openMatcher();
    if (!matcher)
        return cannotRun;
    const QStringList &a = context.args;
    mb::Durations lengths;
    if (dvdaudio::isDvdAudioImage(a.at(0))) {
        const dvdaudio::Disc disc = dvdaudio::readDisc(a.at(0));
        if (!disc.titles.isEmpty() && !disc.titleSetExtents.isEmpty()) {
            // Whole seconds, the rest cut off: 185999 ms becomes 185. Only the first title of the
            // disc is used.
            for (const dvdaudio::Track &track : disc.titles.first().tracks)
                lengths.append(int(track.lengthMs / 1000));
        }
    }
    // Typed lengths are read only when the image gave none. "200, 185" gives 200 and 185; a piece
    // that is no number becomes 0 and keeps its place in the list.
    if (lengths.isEmpty() && a.size() >= 5) {
        for (const QString &piece : a.at(4).split(QLatin1Char(',')))
            lengths.append(number(piece.trimmed()));
    }
    if (!lengths.isEmpty()) {
        // Asked and printed apart to show what the lengths give by themselves; the full question
        // below does not use this answer.
        const mb::Match m = matcher->identifyByDurations(lengths, 15, mb::MediumNone);
        qInfo().noquote() << QStringLiteral("  lengths alone: %1 — %2 · %3").arg(certaintyWord(m.certainty), m.title, m.reason);
    }
    const int tracks = number(a.at(3));
    const mb::Match m = matcher->identify(a.at(0), a.at(1), a.at(2), tracks, QString(), QString(), QString(), lengths,
                                          mb::MediumNone);
    qInfo().noquote() << QStringLiteral("  asked: title=%1  artist=%2  tracks=%3").arg(a.at(1), a.at(2), a.at(3));
    qInfo().noquote() << QStringLiteral("  -> %1: %2 — %3 (%4)  art=%5")
                             .arg(certaintyWord(m.certainty), m.artist, m.title, m.year,
                                  m.hasArt ? QStringLiteral("yes") : QStringLiteral("no"));
    qInfo().noquote() << QStringLiteral("     why: %1").arg(m.reason);
    return passed;
}

} // namespace velmora::selftest
