// The generated library of the list-model and window benchmarks: 10,000 albums of 12 tracks
// written straight into the real schema under the library's first music folder.
#pragma once
#include "library/library.h"
#include "benchsupport.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"
#include "library/schema/dbutil.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

namespace velmora::bench {

inline constexpr int albumCount = 10000;
inline constexpr int tracksPerAlbum = 12;
inline const char *const words[] = {"love",  "night", "blue",  "river", "dream", "road",  "heart", "city",
                             "light", "rain",  "winter", "gold", "stone", "fire",  "sea",   "moon",
                             "song",  "dance", "shadow", "glass", "silver", "morning", "ghost", "garden"};
inline constexpr int wordCount = sizeof(words) / sizeof(words[0]);
inline const char *const genres[] = {"Jazz", "Rock", "Classical", "Blues", "Electronic", "Folk", "Unspecified"};

inline QString word(int i) { return QString::fromLatin1(words[i % wordCount]); }

// Albums from first up to count; a second call with first at the earlier count adds the rest.
inline void fill(Library &lib, int count = albumCount, int first = 0)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    const QString rootKey = lib.folderKeys().value(0);
    QSqlQuery q(db);
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery album(db);
    album.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, track_count, tracklist, search, "
                                 "artist_search, track_search, first_seen, year, cover) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery genre(db);
    genre.prepare(QStringLiteral("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?,?,1000,1,'tag',?)"));
    for (int i = first; i < count; ++i) {
        // Every 40th album has no artist, so the wall's pages cross from named to unnamed.
        const QString artist = i % 40 == 39 ? QString() : QStringLiteral("Artist %1").arg(i / 8);
        const QString title = QStringLiteral("%1 %2 %3").arg(word(i * 7), word(i * 13 + 3)).arg(i);
        const QString dir = rootKey + QStringLiteral("/%1/%2").arg(artist.isEmpty() ? QStringLiteral("Various") : artist, title);
        QVariantList tracks;
        for (int t = 0; t < tracksPerAlbum; ++t)
            tracks << QVariantMap{{"title", QStringLiteral("%1 of the %2").arg(word(i + t * 5), word(i * 3 + t))},
                                  {"time", "4:12"}};
        album.addBindValue(dir);
        album.addBindValue(1700000000000LL + i);
        album.addBindValue(title);
        album.addBindValue(artist);
        album.addBindValue(QString::fromLatin1(genres[i % 7]));
        album.addBindValue(tracksPerAlbum);
        album.addBindValue(QString::fromUtf8(QJsonDocument::fromVariant(tracks).toJson(QJsonDocument::Compact)));
        album.addBindValue(searchFold(title + QLatin1Char(' ') + artist));
        album.addBindValue(sortKey(artist));
        album.addBindValue(trackSearchText(tracks));
        album.addBindValue(1700000000000LL + qint64(i) * 1000);
        album.addBindValue(1950 + i % 70);
        album.addBindValue(QStringLiteral("file:///covers/%1.jpg").arg(i));
        album.exec();
        genre.addBindValue(dir);
        genre.addBindValue(QString::fromLatin1(genres[i % 7]));
        genre.addBindValue(QString::fromLatin1(genres[i % 7]));
        genre.exec();
    }
    q.exec(QStringLiteral("DELETE FROM albums_fts"));
    q.exec(QStringLiteral("INSERT INTO albums_fts(rowid,search) SELECT id,search FROM albums"));
    q.exec(QStringLiteral("DELETE FROM tracks_fts"));
    q.exec(QStringLiteral("INSERT INTO tracks_fts(rowid,track) SELECT id,track_search FROM albums"));
    q.exec(QStringLiteral("COMMIT"));
}

// Benchmarks run only the looks they ask for, never one of the library's own in the middle of a
// figure, and print warnings only.
inline void quietLibrary()
{
    Library::setFirstLookFallbackMs(-1);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}%{if-fatal}%{message}%{endif}"));
}

// A new library with an empty music folder under home, filled with the generated albums; `more`
// runs while it is still open (true when it went well). Closed again on return, as before a launch.
template <typename More>
bool makeLibrary(const QString &home, More more, int count = albumCount)
{
    const QString music = home + QStringLiteral("/Music");
    QDir().mkpath(music);
    Library lib;
    lib.waitForTidy();
    lib.addFolder(music);
    waitWhileBusy(lib);
    fill(lib, count);
    return more(lib);
}

// The generated library of count albums, made and then opened again as a launch opens it; the
// fill built its search indexes whole, so they count as ready.
inline std::unique_ptr<Library> openFilledLibrary(const QString &home, int count)
{
    makeLibrary(home, [](Library &) { return true; }, count);
    auto lib = std::make_unique<Library>();
    lib->waitForTidy();
    flags::albumSearchReady = true;
    flags::trackSearchReady = true;
    return lib;
}

} // namespace velmora::bench
