// The file tree a guest of a folder share reaches: only music and pictures become nodes (never a
// document, a key, a hidden file, a link or a pipe), the tree is replaced whole or not at all, a
// folder that now resolves to a system folder is skipped, and the look-ups answer only for file
// nodes of live shares and for paths under the share's folders.
#include "share/sharetree.h"
#include "share/sharestore.h"
#include "library/schema/sharetables.h"
#include "common/loc.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <sys/stat.h>

#include <atomic>

using namespace velmora;
using namespace velmora::sharestore;

namespace {

// True only when the file opened and every byte went in, so a short write fails the set-up at
// once. Size 0 is valid and gives an empty file: write() returns 0, which equals the size. The
// QFile closes as the function returns, so the full size is on disk before a tree is built.
bool writeFile(const QString &path, int size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

} // namespace

// The folders, the database and the two shares are made once and serve all the tests, which run in
// the order of their declaration. A test that damages a share or a folder therefore makes a share
// of its own, and one that needs a tree builds it itself, so that each can also be run alone.
class TestShareNodes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeOfMusicAndPictures();
    void entries_data();
    void entries();
    void rebuildReplacesTheTree();
    void cancelKeepsThePreviousTree();
    void noRootsChangesNothing();
    void rootThatTurnedIntoASystemFolder();
    void rootOnAnAbsentDrive();
    void nodePathAnswers_data();
    void nodePathAnswers();
    void pathInShareAnswers_data();
    void pathInShareAnswers();
    void largestLines_data();
    void largestLines();

private:
    // Joins by plain text, without cleaning, so the argument must not begin with a slash. The
    // result has to match the stored paths letter by letter.
    QString at(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString nodeIdOf(const QString &shareId, const QString &path);
    QStringList nodeIds(const QString &shareId);
    QStringList tree(const QString &shareId); // "parent name/name|kind|size", sorted

    // Declared before m_db and so destroyed after it: the database file lies in this folder.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    QString m_share; // over Share/
    QString m_many;  // over Many/, 401 files
};

void TestShareNodes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QFile creates no parent folders, so these come first. Share/Empty gets no file and must
    // still become a folder node; Changing stays empty until a test replaces it by a link.
    for (const char *folder : {"Share/CD2", "Share/Empty", "Share/.hiddendir", "Outside", "Many", "Changing", "Other"})
        QVERIFY(QDir().mkpath(at(QString::fromLatin1(folder))));
    // No two sizes are alike, so a size in a result points to one file. The booklet, with 5000
    // bytes, is the biggest of all: if documents were let in, it would head the list of the
    // largest files.
    const QList<QPair<const char *, int>> files = {
        {"Share/01 Intro.flac", 3000}, {"Share/cover.jpg", 2000}, {"Share/Back.PNG", 1500},
        {"Share/notes.txt", 10},       {"Share/id_rsa", 20},      {"Share/wallet.key", 30},
        {"Share/tracks.m3u", 40},      {"Share/noext", 50},       {"Share/.hidden.flac", 60},
        {"Share/CD2/02 Song.mp3", 4000}, {"Share/CD2/scan.webp", 700}, {"Share/CD2/booklet.pdf", 5000},
        {"Share/.hiddendir/x.flac", 80}, {"Outside/real.flac", 90}, {"Other/o.flac", 11},
    };
    for (const auto &file : files)
        QVERIFY(writeFile(at(QString::fromLatin1(file.first)), file.second));
    // The target comes first, the link's name second. Both links lead to music outside the share,
    // and the suffix of link.flac would pass, so only the check for links can keep it out.
    QVERIFY(QFile::link(at(QStringLiteral("Outside/real.flac")), at(QStringLiteral("Share/link.flac"))));
    QVERIFY(QFile::link(at(QStringLiteral("Outside")), at(QStringLiteral("Share/linkdir"))));
    // A pipe has no content to read, and opening it for reading would block until a writer came.
    // Its suffix is that of music, so the kind of the entry has to decide, not its name.
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("Share/pipe.flac"))).constData(), 0600), 0);
    // Makes t000.ogg to t400.ogg, each as many bytes long as its number. The zero padding makes
    // the order of names the order of sizes, and the 401st file puts the end of the walk one step
    // past the progress report at 400.
    for (int i = 0; i <= 400; ++i)
        QVERIFY(writeFile(at(QStringLiteral("Many/t%1.ogg").arg(i, 3, 10, QLatin1Char('0'))), i));

    // A named connection leaves the default one alone. The database file lies beside the shared
    // folders, not inside one of them.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("nodes"));
    m_db.setDatabaseName(at(QStringLiteral("library.db")));
    QVERIFY(m_db.open());
    // Only the two columns used here are set up by hand; the share tables that the tests query
    // come from ensureSchema().
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)")));
    ensureSchema(m_db);
    QString error;
    // An empty id means that the share was refused, and then the error text says why.
    m_share = createShare(m_db, QStringLiteral("s"), {at(QStringLiteral("Share"))}, &error);
    QVERIFY2(!m_share.isEmpty(), qPrintable(error));
    m_many = createShare(m_db, QStringLiteral("m"), {at(QStringLiteral("Many"))}, &error);
    QVERIFY2(!m_many.isEmpty(), qPrintable(error));
}

void TestShareNodes::cleanupTestCase()
{
    // The order matters: removeDatabase() warns that the connection is still in use while a
    // QSqlDatabase copy or a query holds it, so the member is emptied first.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nodes"));
}

// Ids change with each rebuild, so the tests look them up by path just before use. An empty string
// stands for no such node and for a failed query alike; tests that need an id check for it.
QString TestShareNodes::nodeIdOf(const QString &shareId, const QString &path)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id FROM share_node WHERE share_id=? AND path=?"));
    query.addBindValue(shareId);
    query.addBindValue(path);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

// Sorted by id, so two lists are equal exactly when the same nodes are there, whatever order the
// rows were stored in.
QStringList TestShareNodes::nodeIds(const QString &shareId)
{
    QStringList ids;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT id FROM share_node WHERE share_id=? ORDER BY id"));
    query.addBindValue(shareId);
    if (query.exec()) {
        while (query.next())
            ids << query.value(0).toString();
    }
    return ids;
}

// Turns the stored rows into text that can be compared whole. The left join keeps the top folder,
// which has no parent row and prints "-". Each line also ends with the node's path, with the
// temporary folder cut down to "@", as in "CD2/scan.webp|file|700|@/Share/CD2/scan.webp".
QStringList TestShareNodes::tree(const QString &shareId)
{
    QStringList rows;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT COALESCE(p.name,'-'), n.name, n.kind, n.size, n.path FROM share_node n "
                                 "LEFT JOIN share_node p ON p.id=n.parent WHERE n.share_id=?"));
    query.addBindValue(shareId);
    // A failed query gives a line that no tree contains, so it cannot pass for an empty tree.
    if (!query.exec())
        return {QStringLiteral("<failed>")};
    while (query.next()) {
        rows << QStringLiteral("%1/%2|%3|%4|%5")
                    .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(), query.value(4).toString().replace(m_dir.path(), QStringLiteral("@")));
    }
    // The query sets no order. Sorting goes by character code: "-" before letters and capitals
    // before small letters, which is why Share/Empty stands before Share/cover.jpg in the expected
    // list.
    rows.sort();
    return rows;
}

void TestShareNodes::treeOfMusicAndPictures()
{
    QList<QPair<qint64, qint64>> progress;
    // With a null flag the build cannot be cancelled.
    const NodeTreeSummary summary =
        rebuildNodes(m_db, m_share, nullptr, [&](qint64 files, qint64 bytes) { progress.append({files, bytes}); });
    QVERIFY(summary.ok);
    QCOMPARE(summary.error, QString());
    // Three files lie in Share and two in CD2, 11200 bytes together.
    QCOMPARE(summary.files, 5);
    QCOMPARE(summary.bytes, 3000 + 2000 + 1500 + 4000 + 700);
    // Share, CD2 and Empty. A folder counts even with nothing in it, while the hidden folder and
    // the linked one do not.
    QCOMPARE(summary.dirs, 3);
    QCOMPARE(tree(m_share), QStringList({
                                QStringLiteral("-/Share|dir|0|@/Share"),
                                QStringLiteral("CD2/02 Song.mp3|file|4000|@/Share/CD2/02 Song.mp3"),
                                QStringLiteral("CD2/scan.webp|file|700|@/Share/CD2/scan.webp"),
                                QStringLiteral("Share/01 Intro.flac|file|3000|@/Share/01 Intro.flac"),
                                QStringLiteral("Share/Back.PNG|file|1500|@/Share/Back.PNG"),
                                QStringLiteral("Share/CD2|dir|0|@/Share/CD2"),
                                QStringLiteral("Share/Empty|dir|0|@/Share/Empty"),
                                QStringLiteral("Share/cover.jpg|file|2000|@/Share/cover.jpg"),
                            }));
    // Ordered by size over the whole tree, not folder by folder: the song from CD2 leads and the
    // scan beside it comes last.
    QCOMPARE(summary.largest, QStringList({largestLine(QStringLiteral("02 Song.mp3"), 4000),
                                           largestLine(QStringLiteral("01 Intro.flac"), 3000),
                                           largestLine(QStringLiteral("cover.jpg"), 2000),
                                           largestLine(QStringLiteral("Back.PNG"), 1500),
                                           largestLine(QStringLiteral("scan.webp"), 700)}));
    // Fewer than 400 files: progress hears only the final counts.
    QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{5, 11200}}));
    // Asked for afterwards, the summary has to agree with what the build itself counted, the order
    // of the largest files included.
    const NodeTreeSummary read = nodeSummary(m_db, m_share);
    QVERIFY(read.ok);
    QCOMPARE(read.files, summary.files);
    QCOMPARE(read.dirs, summary.dirs);
    QCOMPARE(read.largest, summary.largest);
}

void TestShareNodes::entries_data()
{
    // Each entry named below exists on disk, so a row with false shows that the entry was refused
    // and not merely absent.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("isNode");
    QTest::newRow("music") << QStringLiteral("Share/01 Intro.flac") << true;
    QTest::newRow("music in a sub-folder") << QStringLiteral("Share/CD2/02 Song.mp3") << true;
    QTest::newRow("a picture") << QStringLiteral("Share/cover.jpg") << true;
    QTest::newRow("a picture with an upper-case suffix") << QStringLiteral("Share/Back.PNG") << true;
    QTest::newRow("a document beside the music") << QStringLiteral("Share/notes.txt") << false;
    QTest::newRow("a booklet beside the music") << QStringLiteral("Share/CD2/booklet.pdf") << false;
    QTest::newRow("a private key") << QStringLiteral("Share/id_rsa") << false;
    QTest::newRow("a key file") << QStringLiteral("Share/wallet.key") << false;
    QTest::newRow("a playlist") << QStringLiteral("Share/tracks.m3u") << false;
    QTest::newRow("a file without a suffix") << QStringLiteral("Share/noext") << false;
    QTest::newRow("a hidden music file") << QStringLiteral("Share/.hidden.flac") << false;
    QTest::newRow("music in a hidden folder") << QStringLiteral("Share/.hiddendir/x.flac") << false;
    QTest::newRow("a link named as music") << QStringLiteral("Share/link.flac") << false;
    QTest::newRow("music behind a link to a folder") << QStringLiteral("Share/linkdir/real.flac") << false;
    QTest::newRow("a pipe named as music") << QStringLiteral("Share/pipe.flac") << false;
}

void TestShareNodes::entries()
{
    QFETCH(QString, entry);
    QFETCH(bool, isNode);
    // Builds the tree once for all rows, or for a single row run by itself.
    if (nodeIds(m_share).isEmpty())
        QVERIFY(rebuildNodes(m_db, m_share).ok);
    const QString path = at(entry);
    const QString id = nodeIdOf(m_share, path);
    // Looks for the node by the path as a user would write it; for the linked folder that is the
    // path through the link.
    QCOMPARE(!id.isEmpty(), isNode);
    if (isNode)
        QCOMPARE(nodePath(m_db, m_share, id), path);
    // No node of the share leads a guest to it, under whatever name.
    const QString name = QFileInfo(entry).fileName();
    // Counting by name also catches a file that came in under another path, such as real.flac
    // under Outside after its link was followed. For a node the count must be exactly 1, so a
    // duplicate fails too.
    QSqlQuery byName(m_db);
    byName.prepare(QStringLiteral("SELECT COUNT(*) FROM share_node WHERE share_id=? AND name=?"));
    byName.addBindValue(m_share);
    byName.addBindValue(name);
    QVERIFY(byName.exec() && byName.next());
    QCOMPARE(byName.value(0).toInt(), isNode ? 1 : 0);
    if (!isNode) {
        // Goes through the look-up for every node, so a refused file stored under a harmless name
        // would show here. Folder nodes answer with an empty path and pass.
        for (const QString &node : nodeIds(m_share))
            QVERIFY(nodePath(m_db, m_share, node) != path);
    }
}

void TestShareNodes::rebuildReplacesTheTree()
{
    // The tree of the other share is built first and must come through both rebuilds below with
    // its ids unchanged.
    QVERIFY(rebuildNodes(m_db, m_many).ok);
    const QStringList manyIds = nodeIds(m_many);
    QVERIFY(rebuildNodes(m_db, m_share).ok);
    const QStringList before = nodeIds(m_share);
    const QStringList shape = tree(m_share);
    const NodeTreeSummary again = rebuildNodes(m_db, m_share);
    QVERIFY(again.ok);
    QCOMPARE(tree(m_share), shape);
    const QStringList after = nodeIds(m_share);
    QCOMPARE(after.size(), before.size());
    // The shape stays but no id does: an id handed out before a rebuild finds nothing after it.
    for (const QString &id : before)
        QVERIFY(!after.contains(id));
    QCOMPARE(nodeIds(m_many), manyIds);
}

void TestShareNodes::cancelKeepsThePreviousTree()
{
    // The files are taken in order of name, so the first 400 are t000 to t399 with 0+1+...+399 =
    // 79800 bytes. The last file adds 400, which gives 80200.
    QList<QPair<qint64, qint64>> progress;
    const NodeTreeSummary first =
        rebuildNodes(m_db, m_many, nullptr, [&](qint64 files, qint64 bytes) { progress.append({files, bytes}); });
    QVERIFY(first.ok);
    QCOMPARE(first.files, 401);
    // Every 400th file, then once with the final counts.
    QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{400, 399 * 400 / 2}, {401, 400 * 401 / 2}}));
    // The list stops at ten names, here t400 down to t391.
    QCOMPARE(first.largest.size(), 10);
    QCOMPARE(first.largest.first(), largestLine(QStringLiteral("t400.ogg"), 400));
    QCOMPARE(first.largest.last(), largestLine(QStringLiteral("t391.ogg"), 391));
    const QStringList before = nodeIds(m_many);

    // Set from the progress callback at the 400th file, as another thread would.
    std::atomic_bool cancel{false};
    QList<qint64> heard;
    const NodeTreeSummary cancelled = rebuildNodes(m_db, m_many, &cancel, [&](qint64 files, qint64) {
        heard << files;
        cancel = true;
    });
    QVERIFY(!cancelled.ok);
    QCOMPARE(cancelled.error, QStringLiteral("cancelled"));
    // The counts tell how far the walk came: t400 was not reached, and the only folder is the
    // root.
    QCOMPARE(cancelled.files, 400);
    QCOMPARE(cancelled.bytes, 399 * 400 / 2);
    QCOMPARE(cancelled.dirs, 1);
    // A cancelled build gives no list of the largest files, though it had counted 400 of them.
    QCOMPARE(cancelled.largest, QStringList());
    // One report only: after a cancel the closing call with the final counts is left out.
    QCOMPARE(heard, QList<qint64>{400});
    // Comparing ids and not just the shape proves that the old rows stayed, since a second build
    // would have made new ones.
    QCOMPARE(nodeIds(m_many), before);
}

void TestShareNodes::noRootsChangesNothing()
{
    // The share is of the kind that has folders but gets none.
    const QString bare = createAlbumShare(m_db, QStringLiteral("bare"), QStringLiteral("folders"), false);
    QVERIFY(!bare.isEmpty());
    // A node put in by hand serves as the marker: if the rebuild emptied the tree before it looked
    // for roots, this row would be gone.
    QVERIFY(QSqlQuery(m_db).exec(
        QStringLiteral("INSERT INTO share_node(id,share_id,kind,name,path) VALUES('keep','%1','file','k.flac','/k.flac')").arg(bare)));
    const NodeTreeSummary summary = rebuildNodes(m_db, bare);
    QVERIFY(!summary.ok);
    QCOMPARE(summary.error, QStringLiteral("no roots"));
    QCOMPARE(nodeIds(bare), QStringList{QStringLiteral("keep")});
}

void TestShareNodes::rootThatTurnedIntoASystemFolder()
{
    QString error;
    // Two folders, so that the test can tell skipping one root from giving up the whole share.
    const QString id = createShare(m_db, QStringLiteral("c"),
                                   {at(QStringLiteral("Changing")), at(QStringLiteral("Other"))}, &error);
    QVERIFY2(!id.isEmpty(), qPrintable(error));
    // No a.flac was ever written: the answer depends on the path and the share's folders, not on
    // whether the file exists.
    QVERIFY(pathInShare(m_db, id, at(QStringLiteral("Changing/a.flac"))));
    // The shared folder is replaced by a link to a system folder after the share was made.
    QVERIFY(QDir(at(QStringLiteral("Changing"))).removeRecursively());
    QVERIFY(QFile::link(QStringLiteral("/var"), at(QStringLiteral("Changing"))));

    test::LogCollector log;
    const NodeTreeSummary summary = rebuildNodes(m_db, id);
    QVERIFY(summary.ok);
    // Only Other and its one file are left; the refused root gets no folder node either.
    QCOMPARE(summary.files, 1);
    QCOMPARE(summary.dirs, 1);
    QCOMPARE(tree(id), QStringList({QStringLiteral("-/Other|dir|0|@/Other"),
                                    QStringLiteral("Other/o.flac|file|11|@/Other/o.flac")}));
    const QStringList warnings = test::LogCollector::lines(QStringLiteral("[share] root"));
    // One warning for the one root, and it names the folder that was shared.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains(at(QStringLiteral("Changing"))));
    QVERIFY(warnings.first().contains(QStringLiteral("now resolves to a refused folder — skipped")));
    // The link's target must not count as shared, neither the folder itself nor anything below it,
    // while the second root goes on answering.
    QVERIFY(!pathInShare(m_db, id, QStringLiteral("/var/log")));
    QVERIFY(!pathInShare(m_db, id, QStringLiteral("/var")));
    QVERIFY(pathInShare(m_db, id, at(QStringLiteral("Other/o.flac"))));

    // A folder that is gone is passed over without a word.
    QVERIFY(QFile::remove(at(QStringLiteral("Changing"))));
    // Drops the warning of the first rebuild, so the count below covers the second one alone.
    test::LogCollector::clear();
    QVERIFY(rebuildNodes(m_db, id).ok);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share]")), 0);
    QVERIFY(!pathInShare(m_db, id, at(QStringLiteral("Changing/a.flac"))));
}

// A folder stored under an anchor that is not mounted now opens nowhere: no word, no node, no path.
void TestShareNodes::rootOnAnAbsentDrive()
{
    const QString absent = QStringLiteral("@99/Albums");
    // The rest of the test depends on this: the anchor has no place on this machine, so the key
    // gives no path.
    QCOMPARE(loc::fullStrict(absent), QString());
    const QString id = createShare(m_db, QStringLiteral("d"), {at(QStringLiteral("Other"))});
    QVERIFY(!id.isEmpty());
    // Added by SQL to a share that already has a good folder, so there is still something to
    // build.
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("INSERT INTO share_root(share_id,path) VALUES('%1','%2')").arg(id, absent)));
    test::LogCollector log;
    const NodeTreeSummary summary = rebuildNodes(m_db, id);
    QVERIFY(summary.ok);
    QCOMPARE(summary.dirs, 1);
    QCOMPARE(summary.files, 1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share]")), 0);
    // An unresolved root is an empty string. Taken as a folder, "" plus "/" would be the beginning
    // of every absolute path, and this one would count as inside.
    QVERIFY(!pathInShare(m_db, id, QStringLiteral("/Albums")));
    // The stored key is not a path on disk and gets no answer when it is asked for as one.
    QVERIFY(!pathInShare(m_db, id, absent));
    QVERIFY(pathInShare(m_db, id, at(QStringLiteral("Other/o.flac"))));
}

void TestShareNodes::nodePathAnswers_data()
{
    QTest::addColumn<QString>("change"); // SQL run on a share of its own, %1 its id
    QTest::addColumn<QString>("ask");    // "file", "dir", "other share", "no share id", "no node id"
    QTest::addColumn<bool>("answers");
    QTest::newRow("a file node of a live share") << QString() << QStringLiteral("file") << true;
    // Zero is no date long past but stands for no expiry at all.
    QTest::newRow("a share that never expires") << QStringLiteral("UPDATE share SET expires=0 WHERE id='%1'")
                                                << QStringLiteral("file") << true;
    QTest::newRow("a folder node") << QString() << QStringLiteral("dir") << false;
    QTest::newRow("a node asked under another share") << QString() << QStringLiteral("other share") << false;
    QTest::newRow("a revoked share") << QStringLiteral("UPDATE share SET revoked=1 WHERE id='%1'")
                                     << QStringLiteral("file") << false;
    // Expiry is kept in seconds since the epoch; one second ago is already too late.
    QTest::newRow("an expired share") << QStringLiteral("UPDATE share SET expires=strftime('%s','now')-1 WHERE id='%1'")
                                      << QStringLiteral("file") << false;
    QTest::newRow("no share id") << QString() << QStringLiteral("no share id") << false;
    QTest::newRow("no node id") << QString() << QStringLiteral("no node id") << false;
    QTest::newRow("a share id of ten thousand characters") << QString() << QStringLiteral("huge share id") << false;
}

void TestShareNodes::nodePathAnswers()
{
    QFETCH(QString, change);
    QFETCH(QString, ask);
    QFETCH(bool, answers);
    // A fresh share for each row, so revoking or expiring one does not reach the next row or the
    // shared m_share.
    const QString id = createShare(m_db, QStringLiteral("p"), {at(QStringLiteral("Other"))});
    QVERIFY(!id.isEmpty());
    QVERIFY(rebuildNodes(m_db, id).ok);
    // The change comes after the build, so the node exists in every row and only the state of the
    // share can turn the answer.
    if (!change.isEmpty())
        QVERIFY(QSqlQuery(m_db).exec(change.arg(id)));
    const QString file = at(QStringLiteral("Other/o.flac"));
    const QString fileNode = nodeIdOf(id, file);
    QVERIFY(!fileNode.isEmpty());
    QString shareId = id;
    QString node = fileNode;
    // This id is real and belongs to the share; only its kind rules it out.
    if (ask == QLatin1String("dir"))
        node = nodeIdOf(id, at(QStringLiteral("Other")));
    else if (ask == QLatin1String("other share"))
        shareId = m_share;
    else if (ask == QLatin1String("no share id"))
        shareId.clear();
    else if (ask == QLatin1String("no node id"))
        node.clear();
    else if (ask == QLatin1String("huge share id"))
        shareId = id + QString(10000 - id.size(), QLatin1Char('0'));
    // Every refusal looks the same, an empty path, so the caller does not learn which condition
    // failed.
    QCOMPARE(nodePath(m_db, shareId, node), answers ? file : QString());
}

void TestShareNodes::pathInShareAnswers_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the test's folder
    QTest::addColumn<bool>("inside");
    QTest::newRow("the folder itself") << QStringLiteral("@/Share") << true;
    QTest::newRow("a file below it") << QStringLiteral("@/Share/01 Intro.flac") << true;
    QTest::newRow("deeper below it") << QStringLiteral("@/Share/CD2/02 Song.mp3") << true;
    // A bare comparison of beginnings would let this in, since "Share" begins "ShareMore". The
    // match has to end at a slash or at the end of the path.
    QTest::newRow("a sibling whose name begins with the folder's") << QStringLiteral("@/ShareMore/x.flac") << false;
    QTest::newRow("the folder's parent") << QStringLiteral("@") << false;
    QTest::newRow("another share's folder") << QStringLiteral("@/Many/t001.ogg") << false;
    QTest::newRow("an empty path") << QString() << false;
}

void TestShareNodes::pathInShareAnswers()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    // QFETCH makes a local copy, so replacing in place leaves the row's data alone. The empty path
    // holds no "@" and stays empty.
    QCOMPARE(pathInShare(m_db, m_share, path.replace(QStringLiteral("@"), m_dir.path())), inside);
}

void TestShareNodes::largestLines_data()
{
    // Number and unit fill a column of eleven characters before the name. 1536 bytes are 1.5 KB,
    // six characters, so five spaces follow.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("line");
    // The last size before the unit changes, as the step is 1024.
    QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B     a.flac");
    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 B        a.flac");
    QTest::newRow("one decimal below ten") << qint64(1536) << QStringLiteral("1.5 KB     a.flac");
    // 10240 / 1024 is exactly 10, the first value shown without a decimal.
    QTest::newRow("none from ten on") << qint64(10 * 1024) << QStringLiteral("10 KB      a.flac");
    QTest::newRow("megabytes") << qint64(3 * 1024 * 1024) << QStringLiteral("3.0 MB     a.flac");
    // 3 * 1024^5 bytes are 3072 * 1024^4. There is no larger unit, so the number simply grows past
    // 1024. The first factor is a qint64 because the product does not fit in an int.
    QTest::newRow("the division stops at terabytes") << qint64(3) * 1024 * 1024 * 1024 * 1024 * 1024
                                                    << QStringLiteral("3072 TB    a.flac");
}

void TestShareNodes::largestLines()
{
    QFETCH(qint64, size);
    QFETCH(QString, line);
    QCOMPARE(largestLine(QStringLiteral("a.flac"), size), line);
}

VELMORA_TEST_MAIN(TestShareNodes)
#include "tst_sharenodes.moc"
