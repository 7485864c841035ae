// The pictures the window asks the library for: a record's pictures beyond the front, a release's
// pictures fetched on demand, artist photographs and crates, and whether a sleeve is like one the
// first-run mosaic shows already. The art objects answer once the program installs them (the
// library itself decodes no pictures); without them the folder answers with no further pictures,
// every other answer is empty and nothing is fetched, each said once in the log. The Library's
// invokables of the same names are thin calls into this class; the answers are installed at
// start-up on the GUI thread and called there.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class Library;

namespace velmora {

class WindowPictures
{
public:
    explicit WindowPictures(Library &library);
    WindowPictures(const WindowPictures &) = delete;
    WindowPictures &operator=(const WindowPictures &) = delete;

    struct FaceAnswers
    {
        std::function<QString(const QString &name)> face;
        std::function<QVariantMap(const QString &name)> credit;
        std::function<void(const QString &folder, int limit)> fetchFaces;
        std::function<void()> fetchArtistFaces;
        // The artist names the photographs are matched against are read again next time.
        std::function<void()> dropArtistKeys;
    };
    struct CrateAnswers
    {
        std::function<QVariantList(const QString &key)> front;
        std::function<QStringList(const QString &name)> artistCrate;
        std::function<QStringList(const QString &name)> artistCrateFront;
        std::function<int()> tick;
    };
    void setFolderArtLater(std::function<void(const QString &dir)> ask) { m_folderArtAsk = std::move(ask); }
    void setFetchArtNow(std::function<void(const QString &, const QStringList &, const QString &)> fetch)
    {
        m_fetchArtNowAsk = std::move(fetch);
    }
    void setFaceAnswers(FaceAnswers answers) { m_faceAnswers = std::move(answers); }
    void setCrateAnswers(CrateAnswers answers) { m_crateAnswers = std::move(answers); }
    // The 64-bit likeness hash of a sleeve URL, -1 for no picture.
    using SleeveHasher = qint64 (*)(const QString &url);
    static void setSleeveHasher(SleeveHasher hasher);

    // Answered with the Library's folderArtReady.
    void folderArtLater(const QString &dir);
    void fetchArtNow(const QString &gid, const QStringList &names, const QString &dir);
    QString artistFace(const QString &name);
    QVariantMap artistFaceCredit(const QString &name);
    void fetchFaces(const QString &folder, int limit);
    void fetchArtistFaces();
    void dropArtistKeys();
    QVariantList crateFront(const QString &key);
    QStringList artistCrate(const QString &name);
    QStringList artistCrateFront(const QString &name);
    int cratesTick() const { return m_crateAnswers.tick ? m_crateAnswers.tick() : 0; }
    // Whether a sleeve is like one already on the first-run mosaic: 0 no, 1 yes (the same URL or
    // a picture alike), 2 not known yet (its picture is being read; ask again).
    static int coverOnWall(const QString &url, const QStringList &shown);

private:
    Library &m_library;
    std::function<void(const QString &)> m_folderArtAsk;
    std::function<void(const QString &, const QStringList &, const QString &)> m_fetchArtNowAsk;
    FaceAnswers m_faceAnswers;
    CrateAnswers m_crateAnswers;
};

} // namespace velmora
