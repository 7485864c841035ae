#include "app/startup/scannerseams.h"

#include "art/cachekeeper.h"
#include "art/cacheshard.h"
#include "art/cassettesleeve.h"
#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "art/downloadclient.h"
#include "art/embeddedpass.h"
#include "art/folderpicture.h"
#include "art/likeness.h"
#include "art/sleevefetch.h"
#include "audio/readahead.h"
#include "library/names/variousartists.h"
#include "library/pictures/coverpaths.h"
#include "common/sqliteopen.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/scan/joindiscs.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/scanpace.h"
#include "library/pictures/windowpictures.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "records/significantwords.h"

#include <QtNetwork/QNetworkAccessManager>

namespace velmora {

void organiseFoundOnOwnConnection(Library *library, const QStringList &folders)
{
    if (folders.isEmpty())
        return;
    const QString connection = QStringLiteral("velmora_found");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000))
            library->organiseFound(db, folders);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void installScannerSeams()
{
    // While playback has little read ahead, the walk and the reading of a look wait for it.
    scan::setReadAheadProbe(&readahead::anyStarving);

    scan::DiscJoinHelpers helpers;
    helpers.significantWords = &mb::significantWords;
    helpers.nameSimilarity = &mb::nameSimilarity;
    helpers.romanise = &mb::romanise;
    helpers.isVariousArtists = &isVariousArtists;
    // Every album folder read, and every joined set of disc folders, asks for its sleeve.
    helpers.folderPicture = &folderPicture;
    helpers.folderPictureOf = &folderPictureOf;
    scan::setDiscJoinHelpers(helpers);

    // After a saved look, albums still without a sleeve take the one their music files hold.
    scan::LookNeighbours neighbours;
    neighbours.extractEmbeddedCovers = &extractEmbeddedCovers;
    // A settled look lets the picture cache sweep itself, then sends identified albums without a
    // sleeve to the archive.
    neighbours.afterLookSettled = [](Library *library) {
        art::CacheKeeper::afterLookSettled(library);
        art::SleeveFetch::afterLookSettled(library);
    };
    neighbours.startCoverFetch = &art::SleeveFetch::afterLookSettled;
    // A look that leaves work owed starts the librarian; its proposals are counted again.
    neighbours.organiseLibrary = [](Library *library) { library->organiseLibrary(); };
    neighbours.refreshProposalCount = [](Library *library) { library->refreshProposalCount(); };
    // The folders a saved look found are identified at once, on a connection of the scan thread's own.
    neighbours.organiseFound = &organiseFoundOnOwnConnection;
    scan::setLookNeighbours(neighbours);
    // The sleeves offered with proposals come from the archive into the covers cache.
    Library::setProposalArtFetcher([](const QString &mbid, const std::atomic<bool> *stop) {
        QNetworkAccessManager manager;
        const QByteArray data = art::parseCoverArtListing(manager, mbid, false, stop);
        const QString path = coverFilePath(QStringLiteral("mb-") + mbid, QStringLiteral(".jpg"));
        if (data.isEmpty() || !art::isWholePicture(data) || !coverCacheHasRoom(coversFolder()) || !ensureFolderFor(path))
            return false;
        return art::writeThroughPart(path, data);
    });
    Library::setListeningStoppedHook(&art::CacheKeeper::listeningStopped);
    // The first-run mosaic compares sleeves by their pictures.
    WindowPictures::setSleeveHasher(&art::sleeveLikenessHash);
    // The counts of albums without a sleeve follow every look.
    scan::setCoversPendingRefresher(&art::SleeveFetch::refreshCoversPendingOf);
    // A mixtape gets a cassette drawn with its name as its sleeve.
    installCassetteSleeves();
    // Every opening of the library sorts a covers folder from before the bucket folders.
    Library::setCoverCacheOpeningHook(&shardCoverCache);
}

} // namespace velmora
