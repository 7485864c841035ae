// The listener's music folders and their places: the ordered list (in memory, "library/folders"
// in the settings and table root) with the anchors of the folders added, a folder moved outside
// the program and followed by hand, and the drive check while the program runs. Owned by the
// Library, whose folder properties it feeds and whose signals it emits; its parts are
// places/musicfolders_*.cpp.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <mutex>

class Library;

namespace velmora::places {

// One music folder of the listener's ordered list.
struct RootEntry
{
    QString key;  // anchored key; empty while the folder has none
    QString path; // full path where it is mounted now
    // The key, or the key computed from the path now (empty when no anchor covers it).
    QString keyOrFromPath() const;
};

class MusicFolders
{
public:
    explicit MusicFolders(Library &library);
    MusicFolders(const MusicFolders &) = delete;
    MusicFolders &operator=(const MusicFolders &) = delete;

    // The ordered list (musicfolders.cpp); callable from any thread unless said otherwise.
    QStringList folders() const;
    QStringList folderKeys() const;
    // A copy of the list as it stands.
    QList<RootEntry> roots() const;
    // GUI thread.
    void addFolder(const QString &path);
    void removeFolder(const QString &path);
    QVariantMap folderInfo(const QString &path) const;
    // A folder read at once outside a look joins the list, without a key, unless it is in it.
    void addUnlisted(const QString &path);
    void saveRoots();
    void loadFolders();
    void reloadFolders(const QStringList &keys);
    bool ensureAnchorFor(const QString &folder);
    // How adding a folder learns a folder's canonical path (links resolved); empty restores the
    // file system's own answer.
    static void setCanonicalPathProbe(std::function<QString(const QString &)> probe);
    // GUI thread: which music folders the last look reached, by key (or path without one).
    void setPresence(const QHash<QString, bool> &reachable) { m_folderPresence = reachable; }

    // A music folder moved outside the program (musicfolders_move.cpp), GUI thread: checked in
    // the background, then followed by its anchor at once or noted for the next opening.
    QString relocateFolder(const QString &root, const QString &now, bool anyway);
    void answerMoved(const QString &rootKey, bool remove);
    void undoMove(const QString &rootKey);

    // The drive check (musicfolders_drives.cpp), GUI thread: on a thread of its own, or put off
    // while a look, a move's check or another drive check runs.
    void refreshDrives();
    bool driveCheckRunning() const { return m_driveCheckRunning; }
    // A check was put off and is still owed.
    bool driveCheckPutOff() const { return m_driveCheckPutOff; }
    // The volume names a look saw, by music folder key.
    void nameDrives(const QHash<QString, QString> &names);
    // What became of the folders' places at the opening or in a drive check; the caller emits
    // placeNoteChanged.
    QString placeNote() const { return m_placeNote; }
    void setPlaceNote(const QString &note) { m_placeNote = note; }

private:
    QString refuseMove(const QString &root, const QString &text);
    void followByHand(int found, int checked, const QString &root, const QString &now, const QString &place,
                      qint64 anchorId, bool anyway);
    void driveCheckDone(const QStringList &notes);

    Library &m_library;

    mutable std::mutex m_foldersMutex; // guards m_roots; may take the anchor mutex, never the reverse
    QList<RootEntry> m_roots;

    // GUI thread only.
    QString m_placeNote;
    QHash<QString, bool> m_folderPresence; // installed by the look when it lands
    bool m_driveCheckRunning = false;
    bool m_driveCheckPutOff = false;
    bool m_relocateChecking = false;
    QStringList m_pendingMove;        // key and new place of the check under way; empty when the anchor follows
};

} // namespace velmora::places
