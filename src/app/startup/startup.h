#pragma once
#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QCoreApplication;
class QIcon;
class QQmlEngine;
class QQuickWindow;

// The small steps main takes while it prepares the process and the window.
namespace velmora {

// File-creation mask 077 and the open-files limit raised (see openFilesTarget).
void prepareProcess();

// The soft open-files limit to set for the given soft and hard limits, or -1 to leave it: only a
// soft limit below the hard one is raised, to the hard limit but at most 65536.
qint64 openFilesTarget(qint64 soft, qint64 hard);

// Whether the raw arguments ask only for what needs no window: the list of switches, the version
// report, or the removal of the data without its result window.
bool needsNoWindow(int argc, char **argv);

// QML_PIXMAP_CACHE_LIMIT and QT_QUICK_CONTROLS_STYLE, when the user left them empty.
void setEnvironmentDefaults();

// Creates the settings folder and keeps it to its owner (0700) at every start. Returns false, and
// logs why, when the folder cannot be made.
bool prepareSettingsFolder();

// Run by the copy of the program that holds the library, before it writes a setting: what a run
// killed while writing the settings file left (an empty lock file, which holds every later write
// back for half a minute, and its written copies that were never renamed into place) goes.
void tidySettingsLeftovers();

// Why a folder cannot be created: a file in the way or a parent that may not be written.
QString whyFolderCannotBeMade(const QString &path);

// "Velmora <version> · <system> · <cpu>", the first line of a crash record.
QString startBanner();

// The window icon in its eight sizes.
QIcon windowIcon();

// The program's folder + "/licenses" when the notices file is there, else an empty text.
QString licenceFolder();

// The generic data location + "/velmora".
QString dataFolder();

// Removes the QML engine's URL interceptors and counts them across calls.
void removeUrlInterceptors(QQmlEngine &engine);

// Logs what the interceptor removal found, once the window has loaded.
void logUrlInterceptorCount();

// Starts the start-up clock and, on the first pass of the event loop, logs how long the start
// took and restarts the UI hold measurement.
void scheduleStartupTiming(QCoreApplication &app);

// Two seconds after the window's first frame, hands the heap pages the start freed back to the
// system, once.
void releaseStartMemory(QQuickWindow *window);

// Under the software renderer the visualiser is not offered.
void onSceneGraphReady(QQuickWindow *window, QQmlEngine *engine);

} // namespace velmora
