// The long-lived objects main builds after the library and the audio engine, and the connections
// that tie them to each other. main and the tests build the program through this one class, so a
// test runs the wiring the program runs.
#pragma once
#include "app/startup/appservice.h"
#include "art/cachekeeper.h"
#include "art/coverrepair.h"
#include "art/sleevefetch.h"
#include "app/window/playqueue.h"
#include "app/window/windowseams.h"
#include "library/drivewatch.h"

#include <QtCore/QStringList>

class AudioEngine;
class Library;
class QQmlContext;

namespace velmora {

class ObjectGraph
{
public:
    // line is the command line plainSwitches kept; it gives "--hidden" and the restart switches.
    ObjectGraph(Library &library, AudioEngine &engine, const QStringList &line);
    ObjectGraph(const ObjectGraph &) = delete;
    ObjectGraph &operator=(const ObjectGraph &) = delete;

    // The objects the window reaches by name: "library", "drives", "engine", "appService",
    // "sleeves", "pictureCache", "coverRepair", "station", "remote", "compare", "queue".
    void publish(QQmlContext &context);

    Library &library;
    AudioEngine &engine;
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
    // The radio, the phone remote and the comparison of versions, standing in until they are built.
    StationStandIn station;
    RemoteStandIn remote;
    CompareStandIn compare;
    // The window's now-playing queue over the engine, crediting the library's listening history,
    // with the radio's side over the station.
    PlayQueue queue;
};

// A music folder came back: the library looks again.
void onFolderBack(Library &library);

} // namespace velmora
