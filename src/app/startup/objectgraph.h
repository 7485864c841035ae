// The long-lived objects main builds after the library and the audio engine, and the connections
// that tie them to each other. main and the tests build the program through this one class, so a
// test runs the wiring the program runs.
#pragma once
#include "desktop/appservice.h"
#include "desktop/servingremote.h"
#include "remote/server/remoteserver.h"
#include "app/startup/sharestart.h"
#include "share/sharemanager.h"
#include "art/artnow.h"
#include "art/crates.h"
#include "art/faces.h"
#include "art/cachekeeper.h"
#include "art/coverpalette.h"
#include "art/coverrepair.h"
#include "art/folderart.h"
#include "art/sleevefetch.h"
#include "app/window/playqueue.h"
#include "audio/compare/comparesession.h"
#include "audio/spectrum.h"
#include "radio/radiostation.h"
#include "library/places/drivewatch.h"

#include <QtCore/QStringList>

class AudioEngine;
class Library;
class QQmlContext;

namespace velmora {

// Serving with the window closed follows the remote's switch and its paired devices.
class RemoteServing : public ServingRemote
{
public:
    explicit RemoteServing(RemoteServer &remote);
    bool enabled() const override { return m_remote.enabled(); }
    int pairedCount() const override { return m_remote.pairedCount(); }

private:
    RemoteServer &m_remote;
};

class ObjectGraph
{
public:
    // line is the command line plainSwitches kept; it gives "--hidden" and the restart switches.
    ObjectGraph(Library &library, AudioEngine &engine, const QStringList &line);
    ~ObjectGraph();
    ObjectGraph(const ObjectGraph &) = delete;
    ObjectGraph &operator=(const ObjectGraph &) = delete;

    // The objects the window reaches by name: "library", "drives", "engine", "appService",
    // "sleeves", "pictureCache", "coverRepair", "artNow", "crates", "faces", "station", "remote",
    // "compare", "queue", "coverPalette", "folderArt", "shares".
    void publish(QQmlContext &context);

    Library &library;
    AudioEngine &engine;
    // The colours of the sleeve that plays, for the visualisers.
    CoverPalette coverPalette;
    // Built in this order and destroyed in reverse: the drive watch reads the library's folder
    // list, so it goes first, while the library still stands.
    AppService appService;
    DriveWatch drives;
    // Fronts of identified albums from the cover-art archive, after every settled look; the
    // picture cache measured for the settings page and swept once a run; sleeves the window
    // cannot show checked again and fetched or taken from the files anew.
    art::SleeveFetch sleeves;
    art::CacheKeeper pictureCache;
    art::CoverRepair coverRepair;
    // A release's backs, discs and booklet pages, fetched while the listener looks at them.
    art::ArtNow artNow;
    // The front albums of the wall's genre crates and the fans of compilation artists.
    art::Crates crates;
    // Artist photographs for the wall and the record page's credits; its facesReady also says
    // when a compilation artist's fan has arrived.
    art::Faces faces;
    // The record page's back, disc and booklet pictures, looked for off the GUI thread.
    art::FolderArt folderArt;
    // The window's radio station, planning on a worker thread of its own.
    radio::RadioStation station;
    // The phone remote's server, and what serving with the window closed reads of it.
    RemoteServer remote;
    RemoteServing remoteServing;
    // The shares lent to guests ("shares"), and what serving with the window closed reads of them.
    ShareManager shares;
    ServingShareList servingShares;
    // The comparison of versions, prepared by the library and played by the engine.
    CompareSession compare;
    // The bands, level, beat and needles of what the engine plays, worked out while watched.
    Spectrum spectrum;
    // The window's now-playing queue over the engine, crediting the library's listening history,
    // with the radio's side over the station.
    PlayQueue queue;
};

// The library's members the window calls for artist photographs and crates answer from these two
// objects, and their news reaches the library's signals; the second call takes the answers away
// again (the library may outlive the objects).
void connectPictureSide(Library &library, art::Crates &crates, art::Faces &faces);
void disconnectPictureSide(Library &library);

// The comparison asks the library to prepare its versions, and hears its progress and answer.
void connectCompareSide(Library &library, CompareSession &compare);

// A music folder came back: the library looks again.
void onFolderBack(Library &library);

} // namespace velmora
