// What the program does about the album database on its own: main's wiring of the download object
// (its catalogue address, schema and fold, the librarian started after a finished download, the
// weekly look at the program notice) and the decision, taken at start and at every change of the
// music folders until it settles, whether to carry on an update, fetch, verify or say why not.
#pragma once
#include <QtCore/QString>

class AppService;
class Library;

namespace velmora {

class MbDownload;

namespace main {

// The schema of album database this build reads.
inline constexpr int albumDatabaseSchema = 11;

// Whether no album database can be had by this build as things stand: no catalogue is named, or
// the catalogue (or this copy) answered that it offers nothing this build can use. Only one
// installed by hand, or a newer build, changes that; trying again cannot.
bool albumDatabaseOutOfReach(const MbDownload &mbdl);

// Sets the object up from the settings and connects it to the library; runs the decision once.
void wireAlbumDatabase(MbDownload &mbdl, Library &library);

// The decision; does nothing once it has settled this run.
void autoFetchAlbumDatabase(Library &library, MbDownload &mbdl, const QString &manifestUrl);
bool albumDatabaseDecided();
// The computer stays awake while the first run sets up, unless the download has failed or was
// paused; followed at every change of either, and once now.
void updateFirstRunAwake(AppService &service, const Library &library, const MbDownload &mbdl);
void wireFirstRunAwake(AppService &service, Library &library, MbDownload &mbdl);

// Tests start a fresh run's decision.
void forgetAlbumDatabaseDecision();

} // namespace main
} // namespace velmora
