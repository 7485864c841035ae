// Library database figures on a library of 10,000 albums and 120,000 tracks: opening it at the
// current schema, the whole schema ladder on a new file, rewriting the keys of a moved music folder
// of 1,000 albums, and reading one album's tracks.
#include "library/schema/dbutil.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/places/movekeys.h"
#include "library/schema/newlibrary.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sqltransaction.h"
#include "common/settings.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// fill() writes these counts and the checks below compare against them. The album read near the
// end, number 4800, has to lie at or above movedAlbumCount and below albumCount, or its path is
// not found under the first folder's key.
constexpr int albumCount = 10000;
constexpr int tracksPerAlbum = 12;
// The first albums stand in a second music folder of their own, the one that moves.
constexpr int movedAlbumCount = 1000;

void line(const char *what, double ms, const char *goal)
{
    std::printf("%-44s %9.1f ms   goal %s\n", what, ms, goal);
}

// Writes straight into the tables over the connection named velmora, so that connection must
// already exist. The library must also have both music folders: with fewer, value() gives an empty
// key and the stored paths would start at the slash.
void fill(Library &lib)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    const QString rootKey = lib.folderKeys().value(0);
    const QString movedKey = lib.folderKeys().value(1);
    QSqlQuery q(db);
    // One transaction holds the four inserts of each album, 40,000 in all. Without it SQLite would
    // commit after each statement, and the filling would take far longer.
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery album(db);
    album.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, track_count, tracklist, search, "
                                 "artist_search, track_search) VALUES(?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery genre(db);
    genre.prepare(QStringLiteral("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?,?,1000,1,'tag',?)"));
    QSqlQuery fts(db);
    fts.prepare(QStringLiteral("INSERT INTO albums_fts(rowid, search) VALUES(?,?)"));
    QSqlQuery tfts(db);
    tfts.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid, track) VALUES(?,?)"));
    static const char *const genres[] = {"Jazz", "Rock", "Classical", "Blues", "Electronic", "Folk"};
    for (int i = 0; i < albumCount; ++i) {
        // The integer division gives eight albums in a row the same artist: albums 4800 to 4807
        // are all by Artist 600.
        const QString artist = QStringLiteral("Artist %1").arg(i / 8);
        const QString title = QStringLiteral("Album number %1").arg(i);
        // Albums 0 to 999 go under the second key and the rest under the first. Album 9 becomes
        // the second key followed by /Artist 1/Album number 9.
        const QString dir = (i < movedAlbumCount ? movedKey : rootKey) + QStringLiteral("/%1/%2").arg(artist, title);
        QJsonArray tracks;
        QStringList titles;
        for (int t = 0; t < tracksPerAlbum; ++t) {
            const QString name = QStringLiteral("Track %1 of album %2").arg(t + 1).arg(i);
            // The track number is padded to two digits, so the first track of album 0 is stored as
            // "01 - Track 1 of album 0.flac".
            tracks.append(QJsonObject{{"path", QStringLiteral("%1 - %2.flac").arg(t + 1, 2, 10, QLatin1Char('0')).arg(name)},
                                      {"title", name}, {"artist", artist}, {"time", "4:12"}});
            titles << name.toLower();
        }
        const QString search = (title + ' ' + artist).toLower();
        // Values are bound by position, so these calls must keep the order of the column list in
        // the INSERT. After exec() the next addBindValue() starts at the first placeholder again,
        // which lets one prepared statement serve the whole loop.
        album.addBindValue(dir);
        album.addBindValue(1700000000000LL + i);
        album.addBindValue(title);
        album.addBindValue(artist);
        album.addBindValue(QString::fromLatin1(genres[i % 6]));
        album.addBindValue(tracksPerAlbum);
        album.addBindValue(QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact)));
        album.addBindValue(search);
        album.addBindValue(artist.toLower());
        album.addBindValue(titles.join(' '));
        album.exec();
        // Both full-text rows take the album's own row id, which ties a match in either table to
        // its album. It has to be read before the next album is inserted.
        const qint64 id = album.lastInsertId().toLongLong();
        genre.addBindValue(dir);
        genre.addBindValue(QString::fromLatin1(genres[i % 6]));
        genre.addBindValue(QString::fromLatin1(genres[i % 6]));
        genre.exec();
        fts.addBindValue(id);
        fts.addBindValue(search);
        fts.exec();
        tfts.addBindValue(id);
        tfts.addBindValue(titles.join(' '));
        tfts.exec();
    }
    // OR REPLACE lets this pass where the open library has already stored one of the keys. The
    // versions are committed together with the rows they belong to.
    q.exec(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('fts_version','2'),('track_version','4')"));
    q.exec(QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX"));
    // The variables are set before the application object and the first Library exist, so that
    // whatever looks up a standard folder from here on lands in the temporary one and not in the
    // user's own library.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    velmora::mb::setDataDir(home.path() + QStringLiteral("/.local/share/velmora"));
    QCoreApplication app(argc, argv);
    // Only the looks the benchmark asks for run, never one of their own in the middle of a figure.
    Library::setFirstLookFallbackMs(-1);
    Librarian::install();
    // Debug and info messages match neither condition and add no text between the figures;
    // warnings and critical messages still print theirs.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const QString music = home.path() + QStringLiteral("/Music");
    const QString moving = home.path() + QStringLiteral("/Moving");
    QDir().mkpath(music);
    QDir().mkpath(moving);
    QString movedKey;
    {
        // The block closes this library before the timed openings begin. The moved folder's key is
        // copied out first, since the last figure needs it long after this object is gone.
        Library lib;
        lib.waitForTidy();
        lib.addFolder(music);
        lib.addFolder(moving);
        velmora::bench::waitWhileBusy(lib); // the looks the new folders ask for
        movedKey = lib.folderKeys().value(1);
        // The rows go in after the looks at the two folders have ended. The album folders they
        // name exist in the tables alone, not on disk.
        fill(lib);
    }
    std::printf("library: %d albums, %d tracks\n", albumCount, albumCount * tracksPerAlbum);

    // Opening at the current schema, as every launch does; the tidy pass runs off the window's
    // thread and is shown on its own line.
    QList<double> opens;
    double tidyMs = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // The constructor alone counts as the opening. The object is destroyed at the end of the
        // round, after both times are taken, so the next round opens the file anew.
        auto lib = std::make_unique<Library>();
        opens << t.nsecsElapsed() / 1e6;
        lib->waitForTidy();
        // The timer was not restarted, so the opening is taken off again: 40 ms at the first
        // reading and 900 ms at the second make a tidy pass of 860 ms. The value printed is that
        // of the last round.
        tidyMs = t.nsecsElapsed() / 1e6 - opens.last();
        if (lib->albumCount() != albumCount)
            std::printf("warning: %d albums counted\n", lib->albumCount());
    }
    std::sort(opens.begin(), opens.end());
    // Index 2 is the middle of five sorted values and has to change along with the number of
    // rounds.
    line("open library.db (median of 5)", opens.at(2), "< 150 ms");
    line("tidy pass after opening (off the window)", tidyMs, "none (background)");

    // A new library file two ways: the ladder's 58 steps, and the one step a new library's
    // start-up runs instead.
    const auto onNewFile = [&home](const char *name, const char *what, const std::function<bool(QSqlDatabase &)> &make) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromUtf8(name));
            // Each way gets a file named after its connection, such as bench-ladder.db, so neither
            // finds tables the other has made.
            db.setDatabaseName(home.path() + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".db"));
            db.open();
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // The journal mode and the meta table are set up before the clock starts, so both ways
            // begin from the same file and this work is in neither figure.
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
            QElapsedTimer t;
            t.start();
            const bool ok = make(db);
            line(ok ? what : "a new library file FAILED", t.nsecsElapsed() / 1e6, "none (once per library)");
            db.close();
        }
        // The handle went out of scope with the block above. Qt warns about a connection still in
        // use when one is removed while a QSqlDatabase copy of it is alive.
        QSqlDatabase::removeDatabase(QString::fromUtf8(name));
    };
    onNewFile("bench-ladder", "schema ladder, 58 steps on a new file", [](QSqlDatabase &db) {
        return velmora::runSchemaLadder(db, velmora::schemaSteps(), velmora::schemaStepCount(), velmora::currentSchemaVersion,
                                        nullptr, nullptr, nullptr, nullptr);
    });
    onNewFile("bench-one-step", "a new library made in one step", [](QSqlDatabase &db) {
        return velmora::createNewLibrary(db, nullptr);
    });

    {
        Library lib;
        lib.waitForTidy();
        // This must match what fill() wrote: 4800 / 8 gives Artist 600, and 4800 is past the moved
        // albums, hence the first key. A path that matches no album shows up below as a wrong
        // count.
        const QString dir = lib.folderKeys().value(0) + QStringLiteral("/Artist 600/Album number 4800");
        QList<double> reads;
        int tracks = 0;
        for (int i = 0; i < 101; ++i) {
            QElapsedTimer t;
            t.start();
            tracks = int(lib.tracksFor(dir).size());
            reads << t.nsecsElapsed() / 1e6;
        }
        std::sort(reads.begin(), reads.end());
        // Of 101 sorted readings, index 50 has fifty on either side. The count checked is that of
        // the last reading.
        line(tracks == tracksPerAlbum ? "one album's tracks (median of 101)" : "one album's tracks: WRONG COUNT", reads.at(50),
             "< 30 ms (the window's hold limit)");
    }

    // A music folder of 1,000 albums moved: every stored path under its key rewritten in one
    // transaction, as the launch after a move does it.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-move"));
        db.setDatabaseName(velmora::libraryDbPath());
        db.open();
        // fill() put no album under this key, so whatever is counted there afterwards came from
        // the move.
        const QString target = QStringLiteral("@9999");
        QString why;
        QElapsedTimer t;
        t.start();
        bool ok = false;
        {
            // A step that fails keeps the ones after it from running, so nothing is committed
            // unless the rewrite succeeded. The time is taken after this block and thus includes
            // the commit and the end of the transaction object.
            velmora::SqlTransaction tx(db, "bench: move");
            ok = tx.begin() && velmora::libint::moveFolderKeys(db, movedKey, target, &why) && tx.commit();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        QSqlQuery count(db);
        // The character 0 follows the slash directly in ASCII, so the range from "@9999/" up to
        // but not including "@99990" holds exactly the paths that begin with "@9999/". A path
        // under a longer key such as "@99990/x" falls outside it.
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE dir >= ? AND dir < ?"));
        count.addBindValue(target + QLatin1Char('/'));
        count.addBindValue(target + QLatin1Char('0'));
        const bool counted = count.exec() && count.next() && count.value(0).toInt() == movedAlbumCount;
        // The query object lives on until the block ends, so its statement is reset here, before
        // the connection is closed.
        count.finish();
        line(!ok ? "key rewrites of a moved folder: FAILED"
                 : counted ? "key rewrites of a moved folder (1,000 albums)" : "key rewrites of a moved folder: WRONG COUNT",
             ms, "none (once per move)");
        if (!ok)
            std::printf("  %s\n", qPrintable(why));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-move"));
    return 0;
}
