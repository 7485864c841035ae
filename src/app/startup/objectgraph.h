// The long-lived objects main builds after the library and the audio engine, and the connections
// that tie them to each other. main and the tests build the program through this one class, so a
// test runs the wiring the program runs.
#pragma once
#include "app/startup/appservice.h"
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

    // The objects the window reaches by name: "library", "drives", "engine", "appService".
    void publish(QQmlContext &context);

    Library &library;
    AudioEngine &engine;
    // Built in this order and destroyed in reverse: the drive watch reads the library's folder
    // list, so it goes first, while the library still stands.
    AppService appService;
    DriveWatch drives;
};

// A music folder came back: the library looks again.
void onFolderBack(Library &library);

} // namespace velmora
