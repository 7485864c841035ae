#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

namespace velmora {

// The anchor layer's two lookups: a key to its full path (empty when no anchor has its number)
// and a full path to its key (empty when no anchor covers it). The layer lives with the library
// and is handed over at start-up; until then no anchor exists, which is what these answers say.
struct AnchorLookups
{
    QString (*resolveKey)(const QString &key) = nullptr;
    QString (*keyOrEmpty)(const QString &path) = nullptr;
};

// Installed once by start-up, before QML exists.
void setAnchorLookups(const AnchorLookups &lookups);

} // namespace velmora

// What the window does with paths: show them short, name their parts, open them, and turn them
// into the stored form (an anchor key) and back. Stateless; called on the GUI thread.
class PathsForQml : public QObject
{
    Q_OBJECT

public:
    explicit PathsForQml(QObject *parent = nullptr);
    ~PathsForQml() override;

    // A folder as the window shows it: "[Drive]  a / b" for removable drives, else "a / b / c".
    Q_INVOKABLE QString display(const QString &path) const;
    Q_INVOKABLE QString leaf(const QString &path) const;
    // The last n parts, with "…/" in front when parts were left out.
    Q_INVOKABLE QString tail(const QString &path, int n) const;
    Q_INVOKABLE QString parentOf(const QString &path) const;
    Q_INVOKABLE QString fromUrl(const QUrl &url) const;
    // The listener's home folder, where a folder chooser starts.
    Q_INVOKABLE QUrl homeUrl() const;
    // A folder typed or pasted by the listener: "path" is the folder to add, or "problem" a
    // sentence that says why it cannot be (both empty for blank text). Blanks and line ends around
    // it go, a file URL becomes its path and "~" the home folder; a folder that is not there, a
    // file and a path that is not whole are refused. The disk is asked off this thread, so a hung
    // mount holds the window for at most two seconds.
    Q_INVOKABLE QVariantMap typedFolder(const QString &typed) const;
    Q_INVOKABLE void open(const QString &path) const;
    Q_INVOKABLE QString key(const QString &path) const;
    Q_INVOKABLE QString full(const QString &pathOrKey) const;
};
