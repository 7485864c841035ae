#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

class QObject;

// The developer start options that open the window in a given state. Only a build with the
// developer switches on keeps them on the command line.
namespace velmora {

// The values read before the library exists.
struct EarlyStartOptions
{
    QString grabFile;          // "--grab": the picture to write, empty when not asked
    bool nowPlaying = false;   // "--nowplaying" present
    QString nowPlayingFolder;  // its album folder, empty when none follows
    int page = -1;             // "--page": -1 when absent or without a value
    int grabAfterMs = 1600;    // "--grabafter": how long the window runs before its picture
    QString grabTextsFile;     // "--grabtexts": where the picture's visible texts go, empty when not asked
};

EarlyStartOptions readEarlyStartOptions(const QStringList &line);

// One "--screen" text applied to the window's properties.
void applyScreenOption(QObject *window, const QString &screenText);

// Applies the start options to the window (the first root object), in their fixed order.
void applyUiStartOptions(QObject *window, const QStringList &line, const EarlyStartOptions &early);

} // namespace velmora
