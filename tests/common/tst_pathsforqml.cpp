// The path object QML calls: short display forms, parts of a path, and stored keys.
#include "testmain.h"

#include "common/pathsforqml.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {
// One anchor, number 7, mounted at /media/user/Records.
QString resolveTestKey(const QString &key)
{
    // For "@7/Jazz" the mark is dropped, and the text up to the first slash is the number, "7".
    const QString number = key.mid(1).section(QLatin1Char('/'), 0, 0);
    if (number != QLatin1String("7"))
        return {};
    // Skips the mark and the number and keeps the rest with its slash: "@7/Jazz" gives
    // "/media/user/Records/Jazz", and "@7" alone gives the mount folder.
    return QStringLiteral("/media/user/Records") + key.mid(1 + number.size());
}

// The way back from a path to a key. An empty answer means that no anchor covers the path.
QString keyOfTestPath(const QString &path)
{
    const QString at = QStringLiteral("/media/user/Records");
    if (path == at)
        return QStringLiteral("@7");
    // The slash is part of the comparison, so "/media/user/Records2" does not pass for a folder on
    // this drive.
    if (path.startsWith(at + QLatin1Char('/')))
        return QStringLiteral("@7") + path.mid(at.size());
    return {};
}
} // namespace

// One PathsForQml serves all tests. The anchor lookups are set through a free function and not on
// that object, so each test that depends on them sets them itself.
class TestPathsForQml : public QObject
{
    Q_OBJECT

private slots:
    void display_data();
    void display();
    void tail_data();
    void tail();
    void parentOf_data();
    void parentOf();
    void leaf_data();
    void leaf();
    void keysWithoutAnchors();
    void keysThroughAnchors();
    void fromUrl();
    void typedFolder_data();
    void typedFolder();

private:
    PathsForQml m_paths;
};

void TestPathsForQml::display_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    // The drive's name goes into brackets, two blanks follow, and the remaining parts are joined
    // with " / ". What comes before the drive is not shown.
    QTest::newRow("media drive") << "/media/user/Records/Jazz/Blue" << "[Records]  Jazz / Blue";
    QTest::newRow("run media drive") << "/run/media/user/Records/Jazz" << "[Records]  Jazz";
    QTest::newRow("Volumes drive") << "/Volumes/Records/Jazz" << "[Records]  Jazz";
    QTest::newRow("drive letter") << "C:/Music/Jazz" << "[C:]  Music / Jazz";
    QTest::newRow("home folder") << "/home/user/Music" << "home / user / Music";
    // The two blanks after the bracket stay even with no folder to follow them.
    QTest::newRow("drive alone") << "/media/user/Records" << "[Records]  ";
    // Under /media the drive is the third part, after the user. With only two parts there is none,
    // and the path is shown like any other.
    QTest::newRow("media user is no drive") << "/media/user" << "media / user";
    // With /run in front the drive moves to the fourth part, so three parts are not enough here,
    // although three are under /media.
    QTest::newRow("run media user is no drive") << "/run/media/user" << "run / media / user";
    QTest::newRow("Volumes alone") << "/Volumes" << "Volumes";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("empty") << "" << "";
    // Empty parts are dropped, so extra slashes leave no gaps in the text.
    QTest::newRow("doubled and trailing slashes") << "//home///user/" << "home / user";
    QTest::newRow("case matters for media") << "/Media/user/Records" << "Media / user / Records";
}

void TestPathsForQml::display()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(m_paths.display(path), shown);
}

void TestPathsForQml::tail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("shown");
    // The ellipsis stands for the parts left out. Five parts with 2 asked for leaves "Jazz" and
    // "Album".
    QTest::newRow("last two of five") << "/home/user/Music/Jazz/Album" << 2 << QString::fromUtf8("…/Jazz/Album");
    // Nothing is left out, so there is no ellipsis, and the count may be larger than the number of
    // parts.
    QTest::newRow("more than there are") << "/a/b" << 3 << "/a/b";
    QTest::newRow("relative path gets a slash") << "a/b" << 5 << "/a/b";
    QTest::newRow("none shown") << "/a/b" << 0 << QString::fromUtf8("…/");
    // Treated as 0; a negative count must not reach the list of parts as an index.
    QTest::newRow("negative shows none") << "/a/b" << -2 << QString::fromUtf8("…/");
    QTest::newRow("empty path") << "" << 3 << "/";
}

void TestPathsForQml::tail()
{
    QFETCH(QString, path);
    QFETCH(int, n);
    QFETCH(QString, shown);
    QCOMPARE(m_paths.tail(path, n), shown);
}

void TestPathsForQml::parentOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::newRow("trailing slash") << "/a/b/" << "/a";
    // The parent of a top folder is "/" and not an empty string, which is the answer for a bare
    // name.
    QTest::newRow("top folder") << "/a" << "/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("plain name") << "name" << "";
    // Only the last slash and what follows it are cut, so the other slash remains. display() would
    // have dropped the empty part.
    QTest::newRow("doubled slash stays") << "/a//b" << "/a/";
    QTest::newRow("relative") << "a/b" << "a";
}

void TestPathsForQml::parentOf()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(m_paths.parentOf(path), parent);
}

void TestPathsForQml::leaf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::newRow("trailing slash") << "/a/b/" << "b";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("plain name") << "x" << "x";
}

void TestPathsForQml::leaf()
{
    QFETCH(QString, path);
    QFETCH(QString, last);
    QCOMPARE(m_paths.leaf(path), last);
}

void TestPathsForQml::keysWithoutAnchors()
{
    // An empty pair means that no anchors are known.
    velmora::setAnchorLookups({});
    QCOMPARE(m_paths.key(QStringLiteral("/home/u/Music")), QStringLiteral("/home/u/Music"));
    // Text that is already a key comes back as it is, even though nothing can resolve it.
    QCOMPARE(m_paths.key(QStringLiteral("@3/x")), QStringLiteral("@3/x"));
    QCOMPARE(m_paths.key(QString()), QString());
    QCOMPARE(m_paths.full(QStringLiteral("/home/u/Music")), QStringLiteral("/home/u/Music"));
    // A key that cannot be resolved gives an empty path. Handing back "@3/x" would let it pass for
    // a real one.
    QCOMPARE(m_paths.full(QStringLiteral("@3/x")), QString());
    QCOMPARE(m_paths.display(QStringLiteral("@3/x")), QString());
}

void TestPathsForQml::keysThroughAnchors()
{
    // Key to path comes first, path to key second. Both functions have the same signature, so the
    // compiler would not notice a swap.
    velmora::setAnchorLookups({resolveTestKey, keyOfTestPath});
    QCOMPARE(m_paths.key(QStringLiteral("/media/user/Records/Jazz")), QStringLiteral("@7/Jazz"));
    QCOMPARE(m_paths.key(QStringLiteral("/media/user/Records")), QStringLiteral("@7"));
    // The lookup has no key for this path, and the plain path is then used as its own key.
    QCOMPARE(m_paths.key(QStringLiteral("/home/u/Music")), QStringLiteral("/home/u/Music"));
    QCOMPARE(m_paths.full(QStringLiteral("@7/Jazz/Blue")), QStringLiteral("/media/user/Records/Jazz/Blue"));
    QCOMPARE(m_paths.full(QStringLiteral("@9/Jazz")), QString());
    QCOMPARE(m_paths.display(QStringLiteral("@7/Jazz/Blue")), QStringLiteral("[Records]  Jazz / Blue"));
    QCOMPARE(m_paths.display(QStringLiteral("@9/Jazz")), QString());
    // leaf(), tail() and parentOf() take keys as well. The last two answer with parts of the
    // resolved path, not with a key.
    QCOMPARE(m_paths.leaf(QStringLiteral("@7/Jazz/Blue")), QStringLiteral("Blue"));
    QCOMPARE(m_paths.tail(QStringLiteral("@7/Jazz/Blue"), 2), QString::fromUtf8("…/Jazz/Blue"));
    QCOMPARE(m_paths.parentOf(QStringLiteral("@7/Jazz/Blue")), QStringLiteral("/media/user/Records/Jazz"));
    // Takes the test's lookups out again, as they would stay set for the tests that follow.
    velmora::setAnchorLookups({});
}

void TestPathsForQml::fromUrl()
{
    QCOMPARE(m_paths.fromUrl(QUrl(QStringLiteral("file:///home/u/Music%20Box"))), QStringLiteral("/home/u/Music Box"));
    // Only file URLs have a local path; others, like the empty URL, give an empty string.
    QCOMPARE(m_paths.fromUrl(QUrl(QStringLiteral("https://example.org/a"))), QString());
    QCOMPARE(m_paths.fromUrl(QUrl()), QString());
}

// A folder typed or pasted: what is added, and the sentence for what is refused. "<dir>" stands
// for a folder the test makes, holding "Music Box/" and the file "notes.txt".
void TestPathsForQml::typedFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");
    // Both answers are empty: there is nothing to add and nothing to complain about.
    QTest::newRow("blank: nothing to do") << " \n\t" << "" << "";
    QTest::newRow("the folder as typed") << "<dir>/Music Box" << "<dir>/Music Box" << "";
    // The trailing slash goes too, so the folder has one spelling however it was typed.
    QTest::newRow("blanks and a line end around it") << "  <dir>/Music Box/\n" << "<dir>/Music Box" << "";
    // The line end has to be off before the text is read as a URL, and %20 becomes a blank. The
    // folder's own leading slash makes the third one after "file:".
    QTest::newRow("a pasted file URL with a line end") << "file://<dir>/Music%20Box\n" << "<dir>/Music Box" << "";
    QTest::newRow("a file URL with one slash") << "file:<dir>/Music Box" << "<dir>/Music Box" << "";
    QTest::newRow("a folder that is not there")
        << "<dir>/Musik" << "" << "There is no folder at “<dir>/Musik”. Check the path and try again.";
    // The sentence names the path found in the URL, not the URL as it was typed.
    QTest::newRow("a file URL of a folder that is not there")
        << "file://<dir>/gone" << "" << "There is no folder at “<dir>/gone”. Check the path and try again.";
    QTest::newRow("a file, not a folder")
        << "<dir>/notes.txt" << "" << "“<dir>/notes.txt” is a file, not a folder. Choose the folder your music is in.";
    // Refused for not starting with a slash. The wording differs from that for a missing folder,
    // as the remedy is another one.
    QTest::newRow("a part of a path")
        << "Music Box" << "" << "Type the whole path of the folder, starting with “/”.";
    QTest::newRow("a web address")
        << "https://example.org/music" << ""
        << "That address is not a folder on this computer. Type or paste the path of the folder.";
}

void TestPathsForQml::typedFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QFETCH(QString, problem);
    // Each row gets a folder of its own, and its path is filled in for "<dir>" below.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Music Box")));
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    // Opening for writing is enough to create the file, which only has to exist and not be a
    // folder.
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Works on its own copy of the text, so the fetched values stay as they are. The expected
    // sentences are filled in too, since they quote the path.
    const auto fill = [&](QString s) { return s.replace(QStringLiteral("<dir>"), dir.path()); };
    const QVariantMap answer = m_paths.typedFolder(fill(typed));
    // Path and problem are both compared in each row, so a refusal must also leave the path empty,
    // and a success the problem.
    QCOMPARE(answer.value(QStringLiteral("path")).toString(), fill(path));
    QCOMPARE(answer.value(QStringLiteral("problem")).toString(), fill(problem));
}

VELMORA_TEST_MAIN(TestPathsForQml)
#include "tst_pathsforqml.moc"
