/*
 * Drives the playlist store through change, save and fresh load, comparing what it holds in memory
 * with the JSON on disk. Tracks are stored with location keys such as @1/x/a.flac, and the
 * interface view turns these back into full paths through the anchor that init sets before each
 * case. The cases share one temporary folder but keep their playlists in separate subfolders.
 * Several delete the saved file before a call, so that its return, or its absence, shows whether
 * the call wrote. The rest cover unreadable files, failed writes and reads from other threads.
 */
#include "common/loc.h"
#include "library/pictures/coverpaths.h"
#include "library/listener/playlists.h"
#include "testmain.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

using namespace velmora;

namespace {

// A missing file and an empty one both give an empty array, so cases that care about the
// difference check QFileInfo::exists as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file first. The destructor closes the file, so the
// bytes are flushed before the store opens the same path.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads the disk and not the store, so it shows what a new run would find. Anything that is not a
// JSON array comes out as an empty array.
QJsonArray fileArray(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path)).array();
}

QStringList names(const QVariantList &lists)
{
    QStringList out;
    for (const QVariant &p : lists)
        out << p.toMap().value("name").toString();
    return out;
}

// index is the position in the stored order, which is the order of creation, and must be valid
// because at() does not check it in a release build.
QStringList titles(const Playlists &store, int index)
{
    QStringList out;
    for (const QVariant &t : store.stored().at(index).toMap().value("tracks").toList())
        out << t.toMap().value("title").toString();
    return out;
}

// Without a folder the paths lie outside the anchor and are stored as they are; with one under
// m_music they are stored as keys. The title repeats the letter, so the order can be read off with
// titles().
QVariantList tracks(const QStringList &letters, const QString &folder = {})
{
    QVariantList out;
    for (const QString &l : letters)
        out << QVariantMap{{"title", l}, {"path", folder.isEmpty() ? "/elsewhere/" + l + ".flac" : folder + '/' + l + ".flac"}};
    return out;
}

} // namespace

class TestPlaylists : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // The folder that anchor 1 points to, so anything below it is stored as @1/ and the rest of
    // its path.
    QString m_music;
    int m_n = 0;

    // A fresh folder and playlists path for each case.
    QString freshPath()
    {
        // The counter also moves on for each data row, so rows of one test do not find each
        // other's files. Only the folder is made here; the playlists file itself stays absent.
        const QString dir = m_tmp.path() + "/case" + QString::number(++m_n);
        QDir().mkpath(dir);
        return dir + "/playlists.json";
    }

private slots:
    // Runs once, before the first init(), which needs m_music to be set already.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_music = m_tmp.path() + "/music";
        QDir().mkpath(m_music);
    }

    void init()
    {
        // Set again before each case and each data row, because pathsStoredAsKeys clears the
        // anchors and the cases after it would otherwise get no keys.
        loc::setAnchors({{1, QStringLiteral("uuid-1"), {}, m_music}});
    }

    // An empty stored list means that the name is refused.
    void createNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("blanks trimmed") << "  Jazz \t" << QStringList{"Jazz"};
        // Only the bracket characters go, not what they enclose: "<b>Bold</b>" becomes "bBold/b".
        QTest::newRow("angle brackets dropped") << "<b>Bold</b>" << QStringList{"bBold/b"};
        QTest::newRow("only angle brackets") << "<<>>" << QStringList{};
        QTest::newRow("only blanks") << "   " << QStringList{};
        QTest::newRow("250 characters cut to 200") << QString(250, 'x') << QStringList{QString(200, 'x')};
        // The text must pass through JSON escaping and any message formatting unchanged. The "\\n"
        // in the source is a backslash and an n, not a line break.
        QTest::newRow("quotes and percent kept") << "Tom's \"Best\" 100% %1 %s \\n" << QStringList{"Tom's \"Best\" 100% %1 %s \\n"};
        QTest::newRow("non-Latin kept") << QString::fromUtf8("夜の歌 · Ωδή · Песня · שיר") << QStringList{QString::fromUtf8("夜の歌 · Ωδή · Песня · שיר")};
        // The note takes two code units, so 199 letters and the note make 201. The cut at 200
        // keeps the first of the two, which is what left(1) expects.
        QTest::newRow("cut counts UTF-16 code units")
            << QString(199, 'a') + QString::fromUtf8("🎵") << QStringList{QString(199, 'a') + QString::fromUtf8("🎵").left(1)};
    }
    void createNames()
    {
        QFETCH(QString, given);
        QFETCH(QStringList, stored);
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        QCOMPARE(store.create(given), !stored.isEmpty());
        QCOMPARE(names(store.stored()), stored);
        // A refused name must not even create an empty playlists file.
        QCOMPARE(QFileInfo::exists(path), !stored.isEmpty());
        // The rest calls stored.first(), which needs a list that is not empty.
        if (stored.isEmpty())
            return;
        // What was written reads back the same in a new run.
        Playlists again(path);
        again.load();
        QCOMPARE(names(again.stored()), stored);
        QCOMPARE(again.indexOf(stored.first()), 0);
    }

    // Names are cleaned when a playlist is created, but indexOf and remove take them literally: "
    // Jazz " creates "Jazz" and afterwards finds nothing.
    void createFindDelete()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        QVERIFY(store.create(" Jazz "));
        const QByteArray afterFirst = readAll(path);
        // The name already exists, so the call is refused and the bytes on disk stay as they were.
        // In another case, "jazz", it counts as a different name.
        QVERIFY(!store.create("Jazz"));
        QCOMPARE(readAll(path), afterFirst);
        QVERIFY(store.create("jazz"));
        QCOMPARE(names(store.stored()), (QStringList{"Jazz", "jazz"}));
        QCOMPARE(store.indexOf("jazz"), 1);
        QCOMPARE(store.indexOf(" Jazz "), -1);
        QVERIFY(!store.remove(" Jazz "));
        QVERIFY(store.remove("Jazz"));
        QCOMPARE(names(store.stored()), QStringList{"jazz"});
        QCOMPARE(fileArray(path).size(), 1);
        QCOMPARE(fileArray(path).at(0).toObject().value("name").toString(), QString("jazz"));
        // Compact, one array of objects with the two keys.
        QCOMPARE(readAll(path), QByteArray("[{\"name\":\"jazz\",\"tracks\":[]}]"));
    }

    void fillRemoveReorder()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // add makes the playlist when none has that name, so no create is needed first.
        QVERIFY(store.add("Mix", tracks({"A", "B", "C", "D", "E"})));
        QCOMPARE(titles(store, 0), (QStringList{"A", "B", "C", "D", "E"}));
        QVERIFY(store.add("Mix", tracks({"A"})));
        QCOMPARE(titles(store, 0).size(), 6); // duplicates are allowed
        QVERIFY(store.removeAt("Mix", 5));
        // The previous call took the last of six tracks, so position 5 is now one past the end.
        QVERIFY(!store.removeAt("Mix", 5));
        QVERIFY(!store.removeAt("Mix", -1));
        QVERIFY(!store.removeAt("Nope", 0));

        // Positions refer to the list as it was before the call: B at 1 and D at 3 go, leaving A,
        // C, E. Removing one by one from the front would take E in place of D. The repeated 1
        // counts once and 99 is skipped.
        QVERIFY(store.removeMany("Mix", {1, 1, 3, 99}));
        QCOMPARE(titles(store, 0), (QStringList{"A", "C", "E"}));
        const QByteArray before = readAll(path);
        // With the file gone, a save shows up as the file coming back, even when its content would
        // not have changed.
        QVERIFY(QFile::remove(path));
        QVERIFY2(store.removeMany("Mix", {99}), "no valid position still saves");
        QCOMPARE(readAll(path), before);
        // An empty list of positions is refused, while a list with only invalid positions, as
        // above, is accepted and saved.
        QVERIFY(!store.removeMany("Mix", {}));
        QVERIFY(!store.removeMany("Nope", {0}));

        QVERIFY(store.add("Four", tracks({"A", "B", "C", "D"})));
        // The target is the index the track has afterwards: A leaves B, C, D and goes in at 2,
        // giving B, C, A, D. Moving 2 to 0 then undoes it.
        QVERIFY(store.move("Four", 0, 2));
        QCOMPARE(titles(store, 1), (QStringList{"B", "C", "A", "D"}));
        QVERIFY(store.move("Four", 2, 0));
        QCOMPARE(titles(store, 1), (QStringList{"A", "B", "C", "D"}));
        QVERIFY(store.move("Four", 2, 0));
        QCOMPARE(titles(store, 1), (QStringList{"C", "A", "B", "D"}));
        const QByteArray settled = readAll(path);
        QVERIFY(QFile::remove(path));
        QVERIFY(!store.move("Four", 1, 1));
        // With four tracks the last valid target is 3; a target equal to the size is not taken as
        // "to the end".
        QVERIFY(!store.move("Four", 0, 4));
        QVERIFY(!store.move("Four", -1, 0));
        QVERIFY(!store.move("Nope", 0, 1));
        QVERIFY2(!QFileInfo::exists(path), "requests that do not apply write nothing");

        // Adding no tracks still saves; the file holds the same order as memory.
        QVERIFY(store.add("Four", {}));
        QCOMPARE(readAll(path), settled);
        Playlists again(path);
        again.load();
        QCOMPARE(titles(again, 1), (QStringList{"C", "A", "B", "D"}));
        QCOMPARE(titles(again, 0), (QStringList{"A", "C", "E"}));
    }

    // Tracks are stored as location keys and shown as full paths while the anchor resolves.
    void pathsStoredAsKeys()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // Greek letters, quotes and a percent sign make sure that neither the keying nor the JSON
        // changes the part of the path after the anchor.
        const QString folder = m_music + QString::fromUtf8("/Ωδή \"live\" 100%");
        // Three path fields, two below the anchor and one outside it, plus two fields that are no
        // paths. startMs has to remain a number in the file.
        QVariantMap t{{"title", "A"}, {"path", folder + "/a.flac"}, {"iso", folder + "/d.iso"},
                      {"bdDisc", "/outside/disc"}, {"albumTitle", "X"}, {"startMs", 1500}};
        QVERIFY(store.add("Keys", {t}));
        const QJsonObject saved = fileArray(path).at(0).toObject().value("tracks").toArray().at(0).toObject();
        QCOMPARE(saved.value("path").toString(), QString::fromUtf8("@1/Ωδή \"live\" 100%/a.flac"));
        QCOMPARE(saved.value("iso").toString(), QString::fromUtf8("@1/Ωδή \"live\" 100%/d.iso"));
        // No anchor covers /outside, so there is no key to form and the full path is kept.
        QCOMPARE(saved.value("bdDisc").toString(), QString("/outside/disc"));
        QCOMPARE(saved.value("albumTitle").toString(), QString("X"));
        QCOMPARE(saved.value("startMs").toInt(), 1500);

        QVariantMap shown = store.forInterface().at(0).toMap().value("tracks").toList().at(0).toMap();
        QCOMPARE(shown.value("path").toString(), folder + "/a.flac");
        QCOMPARE(shown.value("iso").toString(), folder + "/d.iso");
        // A track that was added without a cover must not gain an empty one in the view.
        QVERIFY(!shown.contains("cover"));

        // While the key does not resolve (the anchor is gone), the interface gets the key itself.
        loc::setAnchors({});
        QVERIFY(store.add("Other", {}));
        shown = store.forInterface().at(0).toMap().value("tracks").toList().at(0).toMap();
        QCOMPARE(shown.value("path").toString(), QString::fromUtf8("@1/Ωδή \"live\" 100%/a.flac"));
    }

    void coversStoredAsReferences()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // The case creates neither this picture nor front.jpg, so references have to be formed
        // from the path alone, without looking for the file.
        const QString cached = coversFolder() + "/ab/em-ab12.jpg";
        // One cover of each kind: a file URL into the covers folder becomes a cache: reference, a
        // plain path below the anchor becomes a key, and a qrc address belongs to neither and is
        // kept.
        QVERIFY(store.add("Covers", {QVariantMap{{"title", "A"}, {"cover", QUrl::fromLocalFile(cached).toString()}},
                                     QVariantMap{{"title", "B"}, {"cover", m_music + "/f/front.jpg"}},
                                     QVariantMap{{"title", "C"}, {"cover", "qrc:/VelmoraUi/assets/none.png"}}}));
        const QJsonArray saved = fileArray(path).at(0).toObject().value("tracks").toArray();
        QCOMPARE(saved.at(0).toObject().value("cover").toString(), QString("cache:ab/em-ab12.jpg"));
        QCOMPARE(saved.at(1).toObject().value("cover").toString(), QString("@1/f/front.jpg"));
        QCOMPARE(saved.at(2).toObject().value("cover").toString(), QString("qrc:/VelmoraUi/assets/none.png"));
        const QVariantList shown = store.forInterface().at(0).toMap().value("tracks").toList();
        QCOMPARE(shown.at(0).toMap().value("cover").toString(), QUrl::fromLocalFile(cached).toString());
        // This cover was given as a plain path but is shown as a file URL, so the view gives local
        // covers in one form whichever way they came in.
        QCOMPARE(shown.at(1).toMap().value("cover").toString(), QUrl::fromLocalFile(m_music + "/f/front.jpg").toString());
        QCOMPARE(shown.at(2).toMap().value("cover").toString(), QString("qrc:/VelmoraUi/assets/none.png"));
    }

    // A file that is there but not readable as a JSON array is kept aside at once and never written over.
    void unreadableKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Valid JSON of the wrong kind has to be treated like damage. Taken as an empty list of
        // playlists, it would be overwritten by the next save.
        QTest::newRow("an object, not an array") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray("playlists? \xff\xfe");
        QTest::newRow("cut short") << QByteArray("[{\"name\":\"Jazz\",\"tracks\":[");
    }
    void unreadableKeptAside()
    {
        QFETCH(QByteArray, bytes);
        const QString path = freshPath();
        QVERIFY(writeAll(path, bytes));
        Playlists store(path);
        // The message has to be announced before load() is called, and the test fails if it does
        // not come, so this also proves that the warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists could not be read \\(.*\\) — the file as it stands was kept at .*\\.unreadable$"));
        store.load();
        QVERIFY(store.stored().isEmpty());
        QVERIFY(store.unreadFile());
        QCOMPARE(store.asidePath(), path + ".unreadable");
        // The copy exists right after load(), before any change is saved, so the bytes survive
        // even if the run ends here.
        QCOMPARE(readAll(path + ".unreadable"), bytes);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists: το αρχείο δεν διαβάστηκε"));
        QVERIFY(store.create("New"));
        // The successful save clears the mark, so later changes are ordinary saves and bring no
        // further warning.
        QVERIFY(!store.unreadFile());
        QCOMPARE(names(QJsonDocument::fromJson(readAll(path)).array().toVariantList()), QStringList{"New"});
        QCOMPARE(readAll(path + ".unreadable"), bytes);
        // Later changes write as usual.
        QVERIFY(store.create("Newer"));
        QCOMPARE(fileArray(path).size(), 2);
    }

    // An aside file from an earlier failure is not written over by a second unreadable file.
    void earlierAsideKept()
    {
        const QString path = freshPath();
        QVERIFY(writeAll(path + ".unreadable", "first broken file"));
        QVERIFY(writeAll(path, "second broken file"));
        Playlists store(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists could not be read"));
        store.load();
        // The plain name is taken by a file with other bytes, so the next free number is used.
        QCOMPARE(store.asidePath(), path + ".unreadable-2");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists: το αρχείο δεν διαβάστηκε"));
        QVERIFY(store.create("New"));
        QCOMPARE(readAll(path + ".unreadable"), QByteArray("first broken file"));
        QCOMPARE(readAll(path + ".unreadable-2"), QByteArray("second broken file"));
        QCOMPARE(fileArray(path).size(), 1);

        // The same unreadable bytes met again reuse their own aside file.
        QVERIFY(writeAll(path, "second broken file"));
        Playlists again(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists could not be read"));
        again.load();
        QCOMPARE(again.asidePath(), path + ".unreadable-2");
    }

    // Something that exists but does not open (here a folder in its place) is moved aside before the
    // first save, not replaced.
    void unopenableMovedAside()
    {
        const QString path = freshPath();
        // A folder in the file's place cannot be opened as a file whatever rights the user has, so
        // the case does not depend on permissions.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(writeAll(path + "/inside", "keep me"));
        Playlists store(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists: ΥΠΑΡΧΕΙ αρχείο \\d+ bytes αλλά ΔΕΝ ανοίγει"));
        store.load();
        QVERIFY(store.unreadFile());
        // With no bytes to read there is nothing to copy at load time. The store only remembers
        // the problem, and the move happens in the create below.
        QVERIFY(!QFileInfo::exists(path + ".unreadable"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists: το αρχείο δεν διαβάστηκε"));
        QVERIFY(store.create("New"));
        // The folder was moved with its content, which leaves the path free for the new file.
        QCOMPARE(readAll(path + ".unreadable/inside"), QByteArray("keep me"));
        QCOMPARE(fileArray(path).size(), 1);
    }

    void missingFileStartsEmptyQuietly()
    {
        const QString path = freshPath();
        Playlists store(path);
        // Turns any warning from here to the end of the case into a failure, which covers the
        // first save as well as the load.
        QTest::failOnWarning(QRegularExpression(".*"));
        store.load();
        QVERIFY(store.stored().isEmpty());
        QVERIFY(store.forInterface().isEmpty());
        QVERIFY(!store.unreadFile());
        // Loading alone must not create the file; the first change does.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(store.add("First", tracks({"A"})));
        QCOMPARE(fileArray(path).size(), 1);
    }

    // A failed write leaves the old file whole; the change lives on in memory.
    void failedSaveKeepsOldFile()
    {
        const QString dir = m_tmp.path() + "/blocked";
        QVERIFY(QDir().mkpath(dir));
        // A plain file stands where the playlists folder should be, so the save cannot succeed for
        // any user.
        QVERIFY(writeAll(dir + "/not-a-folder", "x"));
        Playlists store(dir + "/not-a-folder/playlists.json");
        store.load();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists NOT saved — cannot write"));
        // The return value says that the change was accepted, not that it reached the disk; the
        // warning is the sign of the failed write.
        QVERIFY(store.create("Only in memory"));
        QCOMPARE(names(store.stored()), QStringList{"Only in memory"});
        QCOMPARE(readAll(dir + "/not-a-folder"), QByteArray("x"));
    }

    // An older file of full paths comes into stored form once; a second pass writes nothing.
    void keyingPass()
    {
        const QString path = freshPath();
        // The cover beside name belongs to the playlist and not to a track, so the pass must carry
        // it through untouched. Track B lies outside the anchor and keeps its full path.
        const QJsonArray list{QJsonObject{
            {"name", "Old"},
            {"cover", "kept as it is"},
            {"tracks", QJsonArray{QJsonObject{{"title", "A"}, {"path", m_music + "/x/a.flac"}, {"cover", m_music + "/x/c.jpg"}},
                                  QJsonObject{{"title", "B"}, {"path", "/outside/b.flac"}}}}}};
        QVERIFY(writeAll(path, QJsonDocument(list).toJson()));
        Playlists store(path);
        store.load();
        QTest::ignoreMessage(QtInfoMsg, "[loc] the playlists no longer carry the drives' addresses");
        store.keyTracks();
        const QJsonObject saved = fileArray(path).at(0).toObject();
        QCOMPARE(saved.value("cover").toString(), QString("kept as it is"));
        const QJsonArray t = saved.value("tracks").toArray();
        QCOMPARE(t.at(0).toObject().value("path").toString(), QString("@1/x/a.flac"));
        QCOMPARE(t.at(0).toObject().value("cover").toString(), QString("@1/x/c.jpg"));
        QCOMPARE(t.at(1).toObject().value("path").toString(), QString("/outside/b.flac"));

        // The pass has brought the tracks into stored form, so a second one finds nothing to
        // change. Deleting the file first makes an unneeded write visible.
        QVERIFY(QFile::remove(path));
        store.keyTracks();
        QVERIFY2(!QFileInfo::exists(path), "a file already in stored form is not written again");
        QCOMPARE(store.forInterface().at(0).toMap().value("tracks").toList().at(0).toMap().value("path").toString(),
                 m_music + "/x/a.flac");
    }

    void movedFolderPass()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // The tracks are stored under @1/old, @1/older and @1/old itself. A bare prefix comparison
        // would also catch "older", so the match has to end at a slash or at the end of the key.
        QVERIFY(store.add("Moved", {QVariantMap{{"title", "A"}, {"path", m_music + "/old/a.flac"}, {"cover", m_music + "/old/c.jpg"}},
                                    QVariantMap{{"title", "B"}, {"path", m_music + "/older/b.flac"}},
                                    QVariantMap{{"title", "C"}, {"iso", m_music + "/old"}}}));
        // Tracks are counted, not fields: A changes both path and cover but counts once, and with
        // C that makes 2.
        QTest::ignoreMessage(QtInfoMsg, "[loc] 2 playlist tracks follow the moved folder");
        // Both arguments are location keys, the form in which the tracks are stored, and not full
        // paths.
        store.followMovedFolder("@1/old", "@1/new");
        const QJsonArray t = fileArray(path).at(0).toObject().value("tracks").toArray();
        QCOMPARE(t.at(0).toObject().value("path").toString(), QString("@1/new/a.flac"));
        QCOMPARE(t.at(0).toObject().value("cover").toString(), QString("@1/new/c.jpg"));
        QCOMPARE(t.at(1).toObject().value("path").toString(), QString("@1/older/b.flac"));
        QCOMPARE(t.at(2).toObject().value("iso").toString(), QString("@1/new"));
        QCOMPARE(store.forInterface().at(0).toMap().value("tracks").toList().at(0).toMap().value("path").toString(),
                 m_music + "/new/a.flac");

        QVERIFY(QFile::remove(path));
        // No track lies under @1/gone, so nothing changes and the deleted file must not come back.
        store.followMovedFolder("@1/gone", "@1/elsewhere");
        QVERIFY(!QFileInfo::exists(path));
    }

    // The phone remote and the search read the property from other threads while the window changes it.
    void readersOnOtherThreads()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // Created before the readers start, so from their first look the view must hold exactly
        // one playlist, and any other size is a real error.
        QVERIFY(store.create("Busy"));
        std::atomic<bool> done{false};
        // The readers only count; the check is made on the test's own thread, because a QVERIFY
        // inside the lambda would merely leave the lambda.
        std::atomic<int> bad{0};
        QList<QFuture<void>> readers;
        // The lambdas hold store, done and bad by reference, so they have to finish before these
        // go out of scope.
        for (int r = 0; r < 3; ++r) {
            readers << QtConcurrent::run([&] {
                while (!done.load()) {
                    const QVariantList shown = store.forInterface();
                    if (shown.size() != 1 || shown.at(0).toMap().value("name").toString() != "Busy")
                        ++bad;
                }
            });
        }
        for (int i = 0; i < 40; ++i)
            QVERIFY(store.add("Busy", tracks({QString::number(i)}, m_music)));
        // Has to come before the wait: the readers loop until they see it, and waitForFinished
        // would otherwise never return.
        done = true;
        for (QFuture<void> &f : readers)
            f.waitForFinished();
        QCOMPARE(bad.load(), 0);
        // The list started empty and each of the 40 calls added one track, so no change was lost
        // while the readers ran.
        QCOMPARE(store.forInterface().at(0).toMap().value("tracks").toList().size(), 40);
    }

    // A name given with blanks adds to the playlist under its cleaned name instead of losing the tracks.
    void addUnderCleanedName()
    {
        const QString path = freshPath();
        Playlists store(path);
        store.load();
        // Dropping the brackets and trimming the ends gives "Road trip". The next add arrives as "
        // Road trip" and must reach the same playlist and not start a second one.
        QVERIFY(store.add("  <Road> trip ", tracks({"A"})));
        QCOMPARE(names(store.stored()), QStringList{"Road trip"});
        QCOMPARE(titles(store, 0), QStringList{"A"});
        QVERIFY(store.add(" Road trip", tracks({"B"})));
        QCOMPARE(names(store.stored()), QStringList{"Road trip"});
        QCOMPARE(titles(store, 0), (QStringList{"A", "B"}));
        // Nothing is left of this name after cleaning, so the add is refused and no nameless
        // playlist appears.
        QVERIFY(!store.add("<>", tracks({"C"})));
        QCOMPARE(store.stored().size(), 1);
    }
};

VELMORA_TEST_MAIN(TestPlaylists)
#include "tst_playlists.moc"
