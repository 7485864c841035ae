// Records that are not all here: the listener's word that a record is fine, the marks the views
// read, and the check of a file that failed while it played, on a thread of its own. Owned by the
// Library, which forwards the window's names here; the start-up connects the engine to it.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <thread>

class Library;

namespace velmora::marks {

class NotAllHere
{
public:
    explicit NotAllHere(Library &library);
    NotAllHere(const NotAllHere &) = delete;
    NotAllHere &operator=(const NotAllHere &) = delete;

    // GUI thread, on the GUI connection.
    bool setAllHere(const QString &dir, bool fine);
    bool notAllHere(const QString &dir) const;
    QString notAllHereFile(const QString &dir) const;
    QStringList notAllHereFiles(const QString &dir) const;

    // A file failed while it played: it is checked through on a thread of its own. GUI thread.
    void onFileBlamed(const QString &path, const QString &why);
    void onFilePlayedOut(const QString &path, double played, double length);
    bool blameRunning() const { return m_blameRunning.load(); }
    // Waits for the check of a blamed file, if one runs (also the Library's destructor).
    void waitForBlame();

private:
    void markNotAllHere(const QString &path, const QString &dir, const QString &why);

    Library &m_library;
    std::atomic<bool> m_blameRunning{false}; // exchanged by the GUI thread, cleared by the blame thread
    std::thread m_blameThread; // GUI thread; joined before the next blame and in the Library's destructor
};

} // namespace velmora::marks
