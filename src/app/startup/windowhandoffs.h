#pragma once
#include <QtCore/QStringList>

class QQuickWindow;
class Library;

namespace velmora {

struct EarlyStartOptions;

// The start options that hand work to the window after it is shown: the record to open
// ("--nowplaying"), the play to start ("--play") and the picture to take ("--grab").
void applyWindowHandOffs(QQuickWindow *window, Library *library, const QStringList &line,
                         const EarlyStartOptions &early);

// Writes the window's picture to a file; false with a line in the log when it cannot.
bool grabWindowTo(QQuickWindow *window, const QString &file);

// Writes one line for each text the window shows: its place in the window and the text, a line
// break written as "\n"; false when the file could not be written.
bool writeVisibleTexts(QQuickWindow *window, const QString &file);

} // namespace velmora
