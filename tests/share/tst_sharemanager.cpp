// The shares as the lending screens see them, over a library of five scanned albums: the size and
// age words, every key of a listed share and its people, making album, whole-library and folder
// shares with their refusals and the half-made share taken back, a folder share made while a look
// runs, the radio switch, taking shares and devices back, the remote's invitation links, the
// object as QML reads it, and a library that is not open.
#include "share/sharemanager.h"
#include "share/sharetree.h"
#include "share/sharewords.h"
#include "common/loc.h"
#include "library/library.h"
#include "library/scan/look.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
namespace lib = velmora::test::lib;

namespace {

// Rows are stamped as offsets from this instant, for example T + 10 * day for an expiry, so the
// days left and the ages come out the same on every run.
constexpr qint64 T = 1900000000; // the list's clock in every case
constexpr qint64 day = 86400;
// Sixteen bytes count as a usable key. The row with an 8-byte key in listedShare_data is listed as
// keyless, so shorten this and the shares built on it turn into old ones.
const QByteArray key16(16, 'k');
// A null variant that still carries its type, so that binding it writes NULL to the column. An
// empty QByteArray that is not null would be stored as an empty blob instead.
const QVariant noKey{QMetaType::fromType<QByteArray>()};
const QVariant noQuota{QMetaType::fromType<qint64>()};
const QString notOpen = QStringLiteral("the library is not open");
const QString radioRefused = QStringLiteral("Το ραδιόφωνο επιτρέπεται μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης.");
// These words replace the whole "what" text of a keyless share: its album count, its lost albums
// and its issue are not spelled out there.
const QString legacy = QStringLiteral("παλιό μοίρασμα, από πριν αυτή την έκδοση — δεν μπορεί να σερβίρει κανέναν "
                                      "επισκέπτη. Πάρ' το πίσω και φτιάξ' το ξανά.");
const QString waiting = QStringLiteral("περιμένει να τελειώσει η σάρωση");
// One album is made in each folder, and the expected counts rest on this layout: 5 in the library,
// 3 under Lent, 1 under Lentil, 1 under Other. Lentil begins with the letters of Lent on purpose:
// a plain prefix match without the separator would count 4 under Lent.
const QStringList albumFolders{QStringLiteral("Lent/One"), QStringLiteral("Lent/Two"), QStringLiteral("Lent/Sub/Three"),
                               QStringLiteral("Lentil/Four"), QStringLiteral("Other/Five")};

// Pads the number with zeros to 32 hex digits, the length the manager gives the ids it creates.
// hexId(1) ends in "01", which addShare turns into the name "name of 01".
QString hexId(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// The album words come first and the issue goes in the brackets, so the expected text of a waiting
// share is built from "0 δίσκοι" and the waiting words.
QString unreconciled(const QString &what, const QString &issue)
{
    return QStringLiteral("%1 — δεν συμφιλιώθηκε ακόμη (%2)· ξαναδοκιμάζεται μετά την επόμενη σάρωση").arg(what, issue);
}

// The folder is put in exactly as it was handed to createFolders, so the caller must pass the same
// spelling to both.
QString noRecords(const QString &folder)
{
    return QStringLiteral("%1: no records found under this folder — is it inside your library, and has it been scanned?")
        .arg(folder);
}

// Writes the row directly, past the manager, so a case can set up states that createAlbums and
// createFolders do not give, such as a short key or the radio column set on a folder share. An
// expiry of 0 means none, and the row starts out not revoked.
void addShare(const QString &id, const QString &kind, const QVariant &key = key16, qint64 expires = 0,
              int allowRadio = 0, const QVariant &quota = noQuota, int lost = 0, int allowDownload = 1, qint64 created = 1)
{
    // The values are bound by position and follow the column list, not the parameter list. The
    // column "revoked" is a literal 0 between expires and scope_kind and takes no bound value, so
    // adding a column means changing all three places together.
    lib::run(QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,allow_radio,allow_download,"
                            "quota,id_key,lost) VALUES(?,?,?,?,0,?,?,?,?,?,?)"),
             {id, QStringLiteral("name of %1").arg(id.right(2)), created, expires, kind, allowRadio, allowDownload, quota,
              key, lost});
}

// The album ids start at 1000 and stand for no album the test scanned. The list counts these rows
// as they are, which is how a share can show 10 albums over a library of 5.
void addShareAlbums(const QString &id, int count)
{
    for (int i = 0; i < count; ++i)
        lib::run(QStringLiteral("INSERT INTO share_album(share_id,album_id) VALUES(?,?)"), {id, 1000 + i});
}

// The label may be a null variant or an empty string, and the list is expected to show a dash for
// either. The two times steer different things: firstSeen the order of labels and devices,
// lastSeen the age words and the stale mark.
void addGuest(const QString &shareId, const QString &key, const QString &name, const QVariant &label, qint64 firstSeen,
              qint64 lastSeen)
{
    lib::run(QStringLiteral("INSERT INTO share_guest(share_id,device_key,name,first_seen,last_seen,via_label) "
                            "VALUES(?,?,?,?,?,?)"),
             {shareId, key, name, firstSeen, lastSeen, label});
}

// The node name is made from the time, so two fetches by one device in one share need different
// times to be told apart. The hour is the whole hours in the time: T - 100 is 1899999900, which
// gives hour 527777.
void addFetch(const QString &shareId, const QString &key, qint64 at, qint64 bytes)
{
    lib::run(QStringLiteral("INSERT INTO share_fetch(share_id,device_key,node,at,bytes,hour) VALUES(?,?,?,?,?,?)"),
             {shareId, key, QStringLiteral("n%1").arg(at), at, bytes, at / 3600});
}

// A share that is not listed gives an empty map, whose values read as 0, false or an empty string
// and whose contains() is false. A case that expects such a value should also check something the
// empty map cannot satisfy.
QVariantMap shareIn(const QVariantList &list, const QString &id)
{
    for (const QVariant &v : list) {
        if (v.toMap().value(QStringLiteral("id")).toString() == id)
            return v.toMap();
    }
    return {};
}

// Refuses every write of that kind to the share table on the GUI connection while it lives.
class RefusedWrites
{
public:
    explicit RefusedWrites(const QStringList &events)
    {
        for (const QString &event : events) {
            const QString name = QStringLiteral("refuse_%1").arg(event.toLower());
            // A TEMP trigger belongs to the connection that made it, so a reconcile on another
            // connection is not refused. It fires once for each row touched, so an UPDATE or
            // DELETE that matches no row still succeeds. ABORT undoes the refused statement and
            // reports an error to its caller.
            lib::run(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON share BEGIN SELECT RAISE(ABORT,'refused by the "
                                    "test'); END")
                         .arg(name, event));
            m_names << name;
        }
    }
    // Dropping the triggers here lets a case narrow the refusal to a block and write normally
    // afterwards, even when a check returns early. The temp. prefix keeps the drop away from
    // triggers of the library itself.
    ~RefusedWrites()
    {
        for (const QString &name : qAsConst(m_names))
            QSqlQuery(lib::gui()).exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
    }

private:
    QStringList m_names;
};

// The remote server's hands, recording what the manager asked of them.
struct FakeRemote
{
    QStringList online; // the keys connected now, for every share
    // Filled in the order of the calls, so a case can see both that a share was asked about and
    // when.
    QStringList onlineAsked;
    // Each entry holds the share, the name and the device limit. The call is recorded before the
    // link is returned, so an attempt that yields an empty link counts too.
    QList<QVariantList> invites;
    QList<QStringList> removed;
    // Handed back as it stands, with its query and fragment, so a manager that trimmed or
    // re-encoded a link would be noticed. Clearing it plays a server that refuses.
    QString link = QStringLiteral("https://links.invalid/j?a=x&k=y&c=z#s=secret");

    // The lambdas hold a pointer to this object, so it must outlive the manager that gets them and
    // must not be moved. The cases declare the FakeRemote before the manager for that reason. The
    // same pointer lets a case change "online" or "link" later and have the next call see it.
    ShareRemoteHands hands()
    {
        ShareRemoteHands h;
        h.onlineGuests = [this](const QString &shareId) {
            onlineAsked << shareId;
            return online;
        };
        h.makeInviteLink = [this](const QString &shareId, const QString &name, int maxDevices) {
            invites << QVariantList{shareId, name, maxDevices};
            return link;
        };
        h.revokeGuest = [this](const QString &shareId, const QString &deviceKey) { removed << QStringList{shareId, deviceKey}; };
        return h;
    }
};

} // namespace

// One library is scanned once in initTestCase and shared by every case, while the share tables are
// emptied before each case and each data row. Cases must therefore leave the albums, the GUI
// connection and the Music folder as they found them.
class TestShareManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sizeWords_data();
    void sizeWords();
    void ageWords_data();
    void ageWords();
    void listedShare_data();
    void listedShare();
    void peopleAndTheirBytes();
    void creatingAlbumShares();
    void halfMadeShareTakenBack_data();
    void halfMadeShareTakenBack();
    void creatingFolderShares();
    void folderShareWaitsForALook_data();
    void folderShareWaitsForALook();
    void albumsUnderFolder_data();
    void albumsUnderFolder();
    void switchingTheRadio_data();
    void switchingTheRadio();
    void takingSharesBack();
    void takingDevicesBackAndLinks();
    void qmlFace();
    void libraryNotOpen();

private:
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    // A sibling of the Music folder: on disk, but not below the folder the library was given, so
    // nothing placed here is scanned as an album.
    QString outside(const QString &relative) const { return m_temp.path() + QStringLiteral("/Elsewhere/") + relative; }
    // The manager with the fixed clock, the library and, when given, the remote's hands.
    std::unique_ptr<ShareManager> manager(FakeRemote *remote = nullptr);
    // Records the issue for the share through a reconcile run that fails with that reason.
    void recordIssue(ShareManager &manager, const QString &shareId, const QString &why);

    // Declared before m_library, so the library is destroyed first and the folder that holds its
    // music is removed after it.
    QTemporaryDir m_temp;
    QString m_root;
    std::unique_ptr<Library> m_library;
};

// Builds the five-album library. The files must exist before the folder is added, and the path
// helpers work only once m_root is set, which is also why the data functions may call path(): they
// run after this one.
void TestShareManager::initTestCase()
{
    QVERIFY(m_temp.isValid());
    lib::useRootOnlyMounts(m_temp);
    lib::startFromNothing();
    m_root = m_temp.path() + QStringLiteral("/Music");
    for (const QString &folder : albumFolders)
        QVERIFY(test::makeTaggedFlac(path(folder) + QStringLiteral("/01.flac"), QStringLiteral("Album ") + folder,
                                     QStringLiteral("Artist"), QStringLiteral("Track")));
    // An existing folder without records, so that a refusal is about having no records and not
    // about a path that does not exist.
    QVERIFY(QDir().mkpath(outside(QStringLiteral("Empty"))));

    m_library = std::make_unique<Library>();
    m_library->waitForTidy();
    m_library->scanOnceAfterFirstFrame();
    // The first look has to end before the spy is made. Otherwise its scanSettled could be counted
    // as the one for the added folder.
    QVERIFY(QTest::qWaitFor([this] { return !m_library->scanning(); }, 120000));
    QSignalSpy settled(m_library.get(), &Library::scanSettled);
    m_library->addFolder(m_root);
    // Both halves are needed. scanning() can still be false just after addFolder, so at least one
    // settled look is awaited, and a further look may follow the first, so nothing may be running
    // either.
    QVERIFY(QTest::qWaitFor([&] { return settled.size() >= 1 && !m_library->scanning(); }, 120000));
    // The album counts of the later cases rest on this number, so a scan that went wrong stops the
    // run here instead of failing in many places.
    QCOMPARE(m_library->albumCount(), 5);
}

// QtTest calls this before each test function and again before each data row, so rows of one table
// cannot see each other's shares. Table names cannot be bound as SQL values, hence the arg().
void TestShareManager::init()
{
    for (const char *table : {"share", "share_album", "share_root", "share_guest", "share_fetch", "share_invite",
                              "share_revoked"})
        lib::run(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

void TestShareManager::cleanupTestCase()
{
    m_library.reset();
}

// Each call gives a new manager with an empty lastError and no waiting shares. It keeps a plain
// pointer to the library, so it must go before cleanupTestCase. Without a remote, setRemote is not
// called at all, which is the state hasRemote() reports as false.
std::unique_ptr<ShareManager> TestShareManager::manager(FakeRemote *remote)
{
    auto m = std::make_unique<ShareManager>();
    m->setClock([] { return T; });
    m->setLibrary(m_library.get());
    if (remote)
        m->setRemote(remote->hands());
    return m;
}

// The failing function stays installed in that manager, so later reconciles through it fail as
// well: use a manager of its own for the case. A failed QVERIFY in here returns from the helper
// only, and the calling case goes on with the test marked as failed.
void TestShareManager::recordIssue(ShareManager &manager, const QString &shareId, const QString &why)
{
    // The reason is captured by value because the function stays in the manager after this helper
    // has returned.
    manager.setReconcileFunction([why](QSqlDatabase &, const QString &, const std::atomic<bool> *, int) {
        sharestore::ReconcileOutcome failed;
        failed.why = why;
        return failed;
    });
    // The spy is in place before the run is asked for, so a quick answer cannot slip by between
    // the request and the wait.
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);
    manager.reconcileLater(shareId);
    QVERIFY(reconciled.wait(20000));
}

void TestShareManager::sizeWords_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("words");
    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("a byte short of a KB") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("one KB has a decimal") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("a KB and a half") << qint64(1536) << QStringLiteral("1.5 KB");
    // The decimal is chosen from the unrounded value. 10239 / 1024 is 9.999, still below ten, so
    // it keeps one decimal and that rounds up to 10.0. One byte more is exactly ten and loses it.
    QTest::newRow("9.999 KB rounds up in its decimal") << qint64(10239) << QStringLiteral("10.0 KB");
    QTest::newRow("ten of a unit lose the decimal") << qint64(10240) << QStringLiteral("10 KB");
    // 100 * 2^30 bytes. The same number is expected in listedShare_data as the quota of a share
    // that has none of its own.
    QTest::newRow("the default allowance") << qint64(107374182400) << QStringLiteral("100 GB");
    // 2^50 bytes would be one step further up. With no unit above TB the number is left to grow
    // past 1023.
    QTest::newRow("TB is the largest unit") << (qint64(1) << 50) << QStringLiteral("1024 TB");
    // A negative count is not scaled: it stays in bytes and keeps its sign.
    QTest::newRow("an unreadable sum") << qint64(-1) << QStringLiteral("-1 B");
}

void TestShareManager::sizeWords()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, words);
    QCOMPARE(sharewords::humanBytes(bytes), words);
}

// The rows sit on both sides of each change of unit: minutes from 90 s, hours from 90 minutes,
// days from 36 hours. The number is cut, not rounded: 5399 / 60 is 89.98 and reads 89, 129599 /
// 3600 is 35.99 and reads 35, and 129600 / 86400 is 1.5 and reads 1.
void TestShareManager::ageWords_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("words");
    // A negative age arises when a device was last seen at a time later than the clock used for
    // the list. It falls in with the freshest ages and is not printed as a negative number.
    QTest::newRow("a clock behind") << qint64(-40) << QStringLiteral("μόλις τώρα");
    QTest::newRow("89 s") << qint64(89) << QStringLiteral("μόλις τώρα");
    QTest::newRow("90 s") << qint64(90) << QStringLiteral("πριν 1 λεπτά");
    QTest::newRow("5399 s") << qint64(5399) << QStringLiteral("πριν 89 λεπτά");
    QTest::newRow("5400 s") << qint64(5400) << QStringLiteral("πριν 1 ώρες");
    QTest::newRow("129599 s") << qint64(129599) << QStringLiteral("πριν 35 ώρες");
    QTest::newRow("129600 s") << qint64(129600) << QStringLiteral("πριν 1 μέρες");
    QTest::newRow("30 days") << qint64(2592000) << QStringLiteral("πριν 30 μέρες");
}

void TestShareManager::ageWords()
{
    QFETCH(qint64, age);
    QFETCH(QString, words);
    QCOMPARE(sharewords::ageText(age), words);
}

// The first nine columns are what goes into the database, the rest what the list must show. Values
// are streamed by position, so a new column has to be added to every row at the same place.
void TestShareManager::listedShare_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<qint64>("expires");
    QTest::addColumn<int>("allowRadioColumn");
    QTest::addColumn<int>("allowDownloadColumn");
    QTest::addColumn<QVariant>("quota");
    QTest::addColumn<int>("albumRows");
    QTest::addColumn<int>("lost");
    QTest::addColumn<QString>("issue"); // recorded by a failed reconcile; null for none
    // What the list shows.
    QTest::addColumn<bool>("keyless");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("soon");
    QTest::addColumn<bool>("allowRadio");
    QTest::addColumn<qint64>("quotaBytes");
    QTest::addColumn<QString>("quotaH");
    QTest::addColumn<int>("albums");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("hasLost");
    QTest::addColumn<bool>("hasIssue");

    const QString library5 = QStringLiteral("5 δίσκοι (όλη η βιβλιοθήκη)");
    // The 10 is the number of share_album rows and is not reduced by the 3 lost ones. The loss is
    // told beside the count.
    const QString lost10of3 = QStringLiteral("10 δίσκοι · 3 χάθηκαν από τη βιβλιοθήκη μετά την επιλογή — ξαναδιάλεξέ τους");
    // The row has no share_album rows, yet 5 albums are expected: a whole-library share counts the
    // library. A NULL quota shows the default allowance, and an expiry of 0 shows as -1 days.
    QTest::newRow("whole library, no expiry, radio on, no quota of its own")
        << "library" << QVariant(key16) << qint64(0) << 1 << 1 << noQuota << 0 << 0 << QString() << false << -1 << false
        << true << qint64(107374182400) << "100 GB" << 5 << library5 << false << false;
    // A quota of 0 is a value of its own and stays "0 B". It must not fall back to the default as
    // NULL does.
    QTest::newRow("whole library never shows an issue; ten days left is not soon")
        << "library" << QVariant(key16) << T + 10 * day << 0 << 0 << QVariant(qint64(0)) << 0 << 0 << QString() << false
        << 10 << false << false << qint64(0) << "0 B" << 5 << library5 << false << false;
    // QString("") is empty but not null, so the case does run the failing reconcile, with a reason
    // that says nothing, and the default words are expected in its place. The days are cut: 277200
    // s / 86400 is 3.2 and shows 3.
    QTest::newRow("folders: 3 days 5 hours left, the radio column ignored, an issue without its reason")
        << "folders" << QVariant(key16) << T + 3 * day + 5 * 3600 << 1 << 1 << noQuota << 7 << 0 << QString("")
        << false << 3 << true << false << qint64(107374182400) << "100 GB" << 7
        << unreconciled(QStringLiteral("7 δίσκοι"), QStringLiteral("δεν έγινε")) << false << true;
    // Days are cut towards zero, so -36000 s / 86400 is -0.4 and shows 0, which still counts as
    // soon. Rounding down would give -1, the number used for no expiry.
    QTest::newRow("albums with 3 lost, expired 10 hours ago")
        << "albums" << QVariant(key16) << T - 10 * 3600 << 0 << 1 << QVariant(qint64(1536)) << 10 << 3 << QString()
        << false << 0 << true << false << qint64(1536) << "1.5 KB" << 10 << lost10of3 << true << false;
    // -176400 s / 86400 is -2.04 and shows -2, which is no longer soon. A share of picked albums
    // carries the "lost" entry even when the number is 0, but the words speak of a loss only above
    // 0.
    QTest::newRow("albums expired 2 days 1 hour ago, nothing lost")
        << "albums" << QVariant(key16) << T - 2 * day - 3600 << 0 << 1 << noQuota << 1 << 0 << QString() << false << -2
        << false << false << qint64(107374182400) << "100 GB" << 1 << QStringLiteral("1 δίσκοι") << true << false;
    // 604900 s / 86400 shows 7, which is still soon, while the row with 10 days is not. The
    // hundred seconds show that the whole days decide.
    QTest::newRow("folders with seven days left are soon")
        << "folders" << QVariant(key16) << T + 7 * day + 100 << 0 << 1 << noQuota << 0 << 0 << QString() << false << 7
        << true << false << qint64(107374182400) << "100 GB" << 0 << QStringLiteral("0 δίσκοι") << false << false;
    // The "lost" and "issue" entries stay in the map for a keyless share. Only the text in "what"
    // gives way to the old-share words.
    QTest::newRow("no key: the old-share words over lost and issue")
        << "albums" << noKey << qint64(0) << 0 << 1 << noQuota << 10 << 3 << QString("prune: disk I/O error") << true
        << -1 << false << false << qint64(107374182400) << "100 GB" << 10 << legacy << true << true;
    // The length decides, not just whether the column is NULL. The other values, such as the radio
    // and the album count, are listed as for a share with a full key.
    QTest::newRow("an 8-byte key is no key")
        << "library" << QVariant(QByteArray(8, 'k')) << qint64(0) << 1 << 1 << noQuota << 0 << 0 << QString() << true
        << -1 << false << true << qint64(107374182400) << "100 GB" << 5 << legacy << false << false;
}

// Stores one share from the row, lists it through a fresh manager and compares the map entry by
// entry. QTEST takes the expected value from the column named in its second argument.
void TestShareManager::listedShare()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, key);
    QFETCH(qint64, expires);
    QFETCH(int, allowRadioColumn);
    QFETCH(int, allowDownloadColumn);
    QFETCH(QVariant, quota);
    QFETCH(int, albumRows);
    QFETCH(int, lost);
    QFETCH(QString, issue);
    const QString id = hexId(1);
    addShare(id, kind, key, expires, allowRadioColumn, quota, lost, allowDownloadColumn);
    addShareAlbums(id, albumRows);
    auto m = manager();
    // The test is for null, not for empty: an empty issue must still go through a failed
    // reconcile, so that the words standing in for an empty reason are seen.
    if (!issue.isNull())
        recordIssue(*m, id, issue);

    const QVariantList list = m->list();
    QCOMPARE(list.size(), 1);
    const QVariantMap s = list.at(0).toMap();
    QCOMPARE(s.value("id").toString(), id);
    QCOMPARE(s.value("name").toString(), QStringLiteral("name of 01"));
    QCOMPARE(s.value("kind").toString(), kind);
    QTEST(s.value("keyless").toBool(), "keyless");
    QTEST(s.value("days").toInt(), "days");
    QTEST(s.value("soon").toBool(), "soon");
    QCOMPARE(s.value("allowDownload").toBool(), allowDownloadColumn != 0);
    QTEST(s.value("allowRadio").toBool(), "allowRadio");
    QTEST(s.value("quotaBytes").toLongLong(), "quotaBytes");
    QTEST(s.value("quotaH").toString(), "quotaH");
    QTEST(s.value("albums").toInt(), "albums");
    QTEST(s.value("what").toString(), "what");
    // Whether the entry exists is checked apart from its value, because an absent entry would also
    // read as 0.
    QTEST(s.contains("lost"), "hasLost");
    if (s.contains("lost"))
        QCOMPARE(s.value("lost").toInt(), lost);
    QTEST(s.contains("issue"), "hasIssue");
    if (s.contains("issue"))
        QCOMPARE(s.value("issue").toString(), issue.isEmpty() ? QStringLiteral("δεν έγινε") : issue);
    QCOMPARE(s.value("usedTodayBytes").toLongLong(), qint64(0));
    QCOMPARE(s.value("usedTodayH").toString(), QStringLiteral("0 B"));
    QCOMPARE(s.value("people").toList(), QVariantList());
    QCOMPARE(s.value("guestCount").toInt(), 0);
}

// Three devices of one share under two labels, plus one of those devices in a second share. The
// case follows the grouping by label, the byte sums and the age and online marks, and checks that
// nothing leaks from one share into the other.
void TestShareManager::peopleAndTheirBytes()
{
    const QString lent = hexId(1);
    const QString other = hexId(2);
    // Newest first: "other" was made later.
    addShare(lent, QStringLiteral("library"), key16, 0, 0, noQuota, 0, 1, 100);
    addShare(other, QStringLiteral("library"), key16, 0, 0, noQuota, 0, 1, 200);
    // Taken back, and made later than the two others. If the list let it through, there would be
    // three entries and it would stand first.
    lib::run(QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,id_key) "
                            "VALUES('gone','revoked',300,0,1,'library',?)"),
             {key16});
    const QString a = QStringLiteral("AAAA1111aaaa2222AAAA1111aaaa2222AAAA1111aaa=");
    const QString b = QStringLiteral("BBBB1111bbbb2222BBBB1111bbbb2222BBBB1111bbb=");
    const QString c = QStringLiteral("CCCC1111cccc2222CCCC1111cccc2222CCCC1111ccc=");
    // Inserted in the order c, a, b, while the first-seen times order them a, b, c. The expected
    // order can therefore not come from the order of insertion.
    addGuest(lent, c, QStringLiteral("tablet"), QStringLiteral("Maria"), 30, T - 30);
    addGuest(lent, a, QStringLiteral("phone"), QStringLiteral("Maria"), 10, T - 2592000);
    addGuest(lent, b, QString(), QString(""), 20, T - 2592001);
    // The device of the first share again, here without a label. Its 999 bytes must show up in
    // this share's sum and stay out of the "phone" total of the other.
    addGuest(other, a, QStringLiteral("phone"), QVariant(QMetaType::fromType<QString>()), 5, T);
    addFetch(lent, a, T - 100, 1024);   // today
    addFetch(lent, a, T - 200000, 512); // days ago: counts for the device, not for today
    addFetch(lent, b, T - day, 10);     // exactly a day ago: no longer today
    addFetch(other, a, T - 1, 999);

    FakeRemote remote;
    // Keys compare exactly: c's key in other letters is not c.
    remote.online = QStringList{a, c.toLower()};
    auto m = manager(&remote);
    const QVariantList list = m->list();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toMap().value("id").toString(), other);
    // One question per listed share, in list order. The revoked share is not asked about.
    QCOMPARE(remote.onlineAsked, (QStringList{other, lent}));

    const QVariantMap s = shareIn(list, lent);
    QCOMPARE(s.value("usedTodayBytes").toLongLong(), qint64(1024));
    QCOMPARE(s.value("usedTodayH").toString(), QStringLiteral("1.0 KB"));
    // Counts devices, not people: three devices, grouped below under two labels.
    QCOMPARE(s.value("guestCount").toInt(), 3);
    const QVariantList people = s.value("people").toList();
    QCOMPARE(people.size(), 2);
    // Labels in the order of their first device: a (first seen 10) comes before b (20) and c (30).
    const QVariantMap maria = people.at(0).toMap();
    QCOMPARE(maria.value("label").toString(), QStringLiteral("Maria"));
    // 1024 bytes of today and 512 of an earlier day from the phone, nothing from the tablet: 1536.
    // The sum per person covers every day, unlike usedTodayBytes above.
    QCOMPARE(maria.value("totalBytes").toLongLong(), qint64(1536));
    QCOMPARE(maria.value("totalH").toString(), QStringLiteral("1.5 KB"));
    const QVariantList devices = maria.value("devices").toList();
    QCOMPARE(devices.size(), 2);
    const QVariantMap phone = devices.at(0).toMap();
    QCOMPARE(phone.value("key").toString(), a);
    QCOMPARE(phone.value("name").toString(), QStringLiteral("phone"));
    QCOMPARE(phone.value("seen").toLongLong(), T - 2592000);
    QCOMPARE(phone.value("gotBytes").toLongLong(), qint64(1536));
    QCOMPARE(phone.value("gotH").toString(), QStringLiteral("1.5 KB"));
    QCOMPARE(phone.value("seenH").toString(), QStringLiteral("πριν 30 μέρες"));
    QCOMPARE(phone.value("stale").toBool(), false); // exactly 30 days
    QCOMPARE(phone.value("online").toBool(), true);
    const QVariantMap tablet = devices.at(1).toMap();
    QCOMPARE(tablet.value("key").toString(), c);
    QCOMPARE(tablet.value("seenH").toString(), QStringLiteral("μόλις τώρα"));
    QCOMPARE(tablet.value("gotBytes").toLongLong(), qint64(0));
    QCOMPARE(tablet.value("online").toBool(), false);

    const QVariantMap nobody = people.at(1).toMap();
    // The label was stored as an empty string here and as NULL in the other share. Both end up
    // under the same dash.
    QCOMPARE(nobody.value("label").toString(), QStringLiteral("—"));
    QCOMPARE(nobody.value("totalH").toString(), QStringLiteral("10 B"));
    const QVariantMap unnamed = nobody.value("devices").toList().value(0).toMap();
    QCOMPARE(unnamed.value("key").toString(), b);
    QCOMPARE(unnamed.value("name").toString(), QString());
    QCOMPARE(unnamed.value("stale").toBool(), true); // a second past 30 days
    QCOMPARE(unnamed.value("online").toBool(), false);

    const QVariantMap otherShare = shareIn(list, other);
    QCOMPARE(otherShare.value("usedTodayBytes").toLongLong(), qint64(999));
    QCOMPARE(otherShare.value("people").toList().value(0).toMap().value("label").toString(), QStringLiteral("—"));

    // Without the remote server nobody is online.
    auto alone = manager();
    const QVariantMap lonely = shareIn(alone->list(), lent);
    for (const QVariant &person : lonely.value("people").toList()) {
        for (const QVariant &device : person.toMap().value("devices").toList())
            QCOMPARE(device.toMap().value("online").toBool(), false);
    }
}

// An empty list of folders asks for the whole library, a filled one for those albums. The radio is
// asked for in both calls and granted only in the first.
void TestShareManager::creatingAlbumShares()
{
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    const QString whole = m->createAlbums(QStringLiteral("everything"), {}, true);
    QCOMPARE(whole.size(), 32);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m->lastError(), QString());
    // Albums are named by the key of their folder as loc::key makes it, not by the plain path.
    const QStringList picked{loc::key(path(QStringLiteral("Lent/One"))), loc::key(path(QStringLiteral("Other/Five")))};
    const QString some = m->createAlbums(QStringLiteral("two of them"), picked, true);
    QCOMPARE(some.size(), 32);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(m->lastError(), QString());

    const QVariantList list = m->list();
    const QVariantMap w = shareIn(list, whole);
    QCOMPARE(w.value("kind").toString(), QStringLiteral("library"));
    QCOMPARE(w.value("albums").toInt(), 5);
    QCOMPARE(w.value("allowRadio").toBool(), true);
    QCOMPARE(w.value("keyless").toBool(), false);
    // The expected days are worked out from the stored expiry, so the case does not depend on how
    // long a new share lives. The integer division cuts as the list does.
    QCOMPARE(w.value("days").toInt(), int((lib::value(QStringLiteral("SELECT expires FROM share WHERE id=?"), {whole}).toLongLong() - T) / day));
    const QVariantMap s = shareIn(list, some);
    QCOMPARE(s.value("kind").toString(), QStringLiteral("albums"));
    QCOMPARE(s.value("albums").toInt(), 2);
    QCOMPARE(s.value("lost").toInt(), 0);
    QCOMPARE(s.value("allowRadio").toBool(), false); // only a whole-library share has the radio
    QCOMPARE(s.value("what").toString(), QStringLiteral("2 δίσκοι"));
}

// Refusing a kind of write stops the creation at a known step: INSERT when the row is made, UPDATE
// when it is filled, DELETE when it is taken back. The first row has nothing to take back, so no
// warning is due.
void TestShareManager::halfMadeShareTakenBack_data()
{
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("refused"); // writes to the share table that fail
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("sharesLeft");
    QTest::addColumn<int>("takeBackWarnings");

    const QString busy = QStringLiteral("could not record which records to share (the library was busy) — try again");
    const QStringList one{loc::key(path(QStringLiteral("Lent/One")))};
    QTest::newRow("the row is not written") << one << QStringList{"INSERT"} << "could not create the share" << 0 << 0;
    QTest::newRow("whole library not filled: taken back") << QStringList() << QStringList{"UPDATE"} << busy << 0 << 0;
    QTest::newRow("albums not filled: taken back") << one << QStringList{"UPDATE"} << busy << 0 << 0;
    // With DELETE refused as well, the row has to stay in the table. The caller still gets the
    // "busy" error and no id, and the log carries the one warning about the row left behind.
    QTest::newRow("albums not filled, nor taken back: said so")
        << one << QStringList{"UPDATE", "DELETE"} << busy << 1 << 1;
}

void TestShareManager::halfMadeShareTakenBack()
{
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, refused);
    QFETCH(QString, error);
    QFETCH(int, sharesLeft);
    QFETCH(int, takeBackWarnings);
    test::LogCollector log;
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QString id;
    {
        // The block ends the refusal before the checks, so that the creation at the end of the
        // case can write again.
        RefusedWrites refuse(refused);
        id = m->createAlbums(QStringLiteral("half"), dirs);
    }
    QCOMPARE(id, QString());
    QCOMPARE(m->lastError(), error);
    // A failed creation signals a change too, just once, which lets a bound lastError be read
    // again.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(lib::value(QStringLiteral("SELECT COUNT(*) FROM share")).toInt(), sharesLeft);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] could not take back the half-made share")), takeBackWarnings);
    // The next creation starts from a clean error.
    QVERIFY(!m->createAlbums(QStringLiteral("whole"), {}).isEmpty());
    QCOMPARE(m->lastError(), QString());
}

// Two folders with records and one without make a share that is created in part. Then the
// reconcile fills it, and two calls with nothing acceptable must leave no further row.
void TestShareManager::creatingFolderShares()
{
    test::LogCollector log;
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QSignalSpy reconciled(m.get(), &ShareManager::reconciled);
    const QString empty = outside(QStringLiteral("Empty"));
    const QString id = m->createFolders(QStringLiteral("folders"), {path(QStringLiteral("Lent")), path(QStringLiteral("Other")), empty});
    QCOMPARE(id.size(), 32);
    QCOMPARE(changed.size(), 1);
    // lastError is set although the share was made. Whether a creation succeeded has to be read
    // from the returned id, not from an empty error.
    QCOMPARE(m->lastError(), QStringLiteral("2 folder(s) added, 1 left out: ") + noRecords(empty));
    QCOMPARE(lib::value(QStringLiteral("SELECT COUNT(*) FROM share_root WHERE share_id=?"), {id}).toInt(), 2);

    // No look runs: the reconciler brings the albums in at once, on its thread.
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile scheduled (%1)").arg(id)), 1);
    QVERIFY(reconciled.wait(20000));
    // Only the first four arguments are compared. The 4 agrees with the albums listed below: three
    // under Lent and one under Other.
    QCOMPARE(reconciled.at(0).mid(0, 4), (QVariantList{id, 1, 4, 0}));
    // One change for the creation and one more when the reconcile has finished, which is when the
    // album count in the list moves from its first value.
    QCOMPARE(changed.size(), 2);
    const QVariantMap s = shareIn(m->list(), id);
    QCOMPARE(s.value("kind").toString(), QStringLiteral("folders"));
    QCOMPARE(s.value("albums").toInt(), 4); // Lentil is not under Lent
    QCOMPARE(s.value("what").toString(), QStringLiteral("4 δίσκοι"));
    QVERIFY(!s.contains("issue"));
    // The "lost" entry belongs to shares of picked albums and is left out for a folder share.
    QVERIFY(!s.contains("lost"));
    QCOMPARE(s.value("allowRadio").toBool(), false);

    // Nothing accepted: the first refusal, or the words for no folders at all.
    QCOMPARE(m->createFolders(QStringLiteral("none"), {empty, QStringLiteral("/")}), QString());
    QCOMPARE(m->lastError(), noRecords(empty));
    // Both refused calls signal a change, the same as a creation that succeeds.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(m->createFolders(QStringLiteral("none"), {}), QString());
    QCOMPARE(m->lastError(), QStringLiteral("no folders given"));
    QCOMPARE(changed.size(), 4);
    QCOMPARE(lib::value(QStringLiteral("SELECT COUNT(*) FROM share")).toInt(), 1);
}

// One run over every share is expected only for a look that saved and was not stopped. In the
// other rows just the shares that were waiting are run, one by one.
void TestShareManager::folderShareWaitsForALook_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("oneRunOverAll");
    QTest::newRow("a look that saved: one run over every share") << true << false << true;
    QTest::newRow("a stopped look: one run per waiting share") << true << true << false;
    QTest::newRow("a look that saved nothing: one run per waiting share") << false << false << false;
}

void TestShareManager::folderShareWaitsForALook()
{
    QFETCH(bool, saved);
    QFETCH(bool, stopped);
    QFETCH(bool, oneRunOverAll);
    test::LogCollector log;
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QSignalSpy reconciled(m.get(), &ShareManager::reconciled);

    m_library->incrementalScan();
    // Checked straight after the start, with no turn of the event loop between, since the rest of
    // the case means nothing unless the shares are made while the look runs.
    QVERIFY(m_library->look().lookRunning());
    const QString lent = m->createFolders(QStringLiteral("during a look"), {path(QStringLiteral("Lent"))});
    const QString other = m->createFolders(QStringLiteral("during a look too"), {path(QStringLiteral("Other"))});
    QVERIFY(!lent.isEmpty() && !other.isEmpty());
    QCOMPARE(changed.size(), 2);
    for (const QString &id : {lent, other}) {
        QCOMPARE(m->reconcileIssue(id), waiting);
        QCOMPARE(test::LogCollector::count(
                     QStringLiteral("[share] reconcile of %1 deferred: a scan is in flight — it runs when the scan settles").arg(id)),
                 1);
        const QVariantMap s = shareIn(m->list(), id);
        QCOMPARE(s.value("issue").toString(), waiting);
        // The share exists at once with its folders, but without albums. The count stays 0 until
        // the reconcile that was put off has run.
        QCOMPARE(s.value("what").toString(), unreconciled(QStringLiteral("0 δίσκοι"), waiting));
    }
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile scheduled (")), 0);
    QVERIFY(QTest::qWaitFor([this] { return !m_library->look().lookRunning() && !m_library->scanning(); }, 120000));
    // The end of the look starts nothing by itself in this manager. It acts when onScanSettled is
    // called, and that lets each row choose its own "saved" and "stopped" whatever the real look
    // did.
    QCOMPARE(reconciled.size(), 0);

    m->onScanSettled(saved, stopped);
    const QStringList scheduled = test::LogCollector::lines(QStringLiteral("[share] reconcile scheduled ("));
    QCOMPARE(scheduled.size(), oneRunOverAll ? 1 : 2);
    if (oneRunOverAll) {
        QVERIFY(scheduled.at(0).startsWith(QStringLiteral("[share] reconcile scheduled (all) in ")));
    } else {
        // The waiting shares are run in the order they were made, so lent comes before other.
        QVERIFY(scheduled.at(0).startsWith(QStringLiteral("[share] reconcile scheduled (%1) in ").arg(lent)));
        QVERIFY(scheduled.at(1).startsWith(QStringLiteral("[share] reconcile scheduled (%1) in ").arg(other)));
    }
    // Waits for as many finished runs as were scheduled: one for the run over every share, two for
    // the separate ones. Checking sooner could still find the waiting words.
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), scheduled.size(), 20000);
    for (const QString &id : {lent, other}) {
        QCOMPARE(m->reconcileIssue(id), QString());
        QVERIFY(!shareIn(m->list(), id).contains("issue"));
    }
    QCOMPARE(shareIn(m->list(), lent).value("albums").toInt(), 3);
    QCOMPARE(shareIn(m->list(), other).value("albums").toInt(), 1);

    // The waiting set was emptied: a later settle has nothing of its own to run.
    if (!oneRunOverAll) {
        // Called as not saved and stopped, because a look that saved would start a run over every
        // share whether any was waiting or not. The count of scheduled lines must stay at 2.
        m->onScanSettled(false, true);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile scheduled (")), 2);
    }
}

// Names that begin with "@" are markers which the case swaps for paths outside the music folder or
// for an empty path. The other names are appended to the music folder.
void TestShareManager::albumsUnderFolder_data()
{
    QTest::addColumn<QString>("folder"); // below the music folder; "@link" for the link outside it
    QTest::addColumn<int>("albums");
    QTest::newRow("the music folder") << "" << 5;
    QTest::newRow("a folder, not its namesake with more letters") << "Lent" << 3;
    QTest::newRow("the namesake") << "Lentil" << 1;
    QTest::newRow("an album folder itself") << "Lent/Sub/Three" << 1;
    // Cleans up to Lent/Sub, which holds Three alone. Taken letter by letter, the path would match
    // no stored folder.
    QTest::newRow("dots and doubled separators") << "Lent/./Sub/../Sub//" << 1;
    QTest::newRow("reached through a link") << "@link" << 3;
    QTest::newRow("no album there") << "@empty" << 0;
    QTest::newRow("no such folder") << "Nowhere" << 0;
    QTest::newRow("an empty path") << "@none" << 0;
}

void TestShareManager::albumsUnderFolder()
{
    QFETCH(QString, folder);
    QFETCH(int, albums);
    const QString link = outside(QStringLiteral("LinkToLent"));
    // The link outlives the data row, because the temporary folder is shared by the whole run, and
    // QFile::link fails when the name is already there. So it is made once and then reused.
    if (!QFileInfo(link).isSymLink())
        QVERIFY(QFile::link(path(QStringLiteral("Lent")), link));
    // path() of an empty name would end in a separator, so the music folder itself is used
    // directly.
    QString asked = folder.isEmpty() ? m_root : path(folder);
    if (folder == QLatin1String("@link"))
        asked = link;
    else if (folder == QLatin1String("@empty"))
        asked = outside(QStringLiteral("Empty"));
    else if (folder == QLatin1String("@none"))
        asked = QString();
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QCOMPARE(m->albumsUnderFolder(asked), albums);
    // Counting is a question only: the list is not redrawn for it.
    QCOMPARE(changed.size(), 0);
}

void TestShareManager::switchingTheRadio_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("column"); // the target's allow_radio afterwards
    QTest::newRow("on for the whole library") << "library" << true << true << QString() << 1;
    // The column was stored as 1 by the case and must still be 1 afterwards: the refusal neither
    // switches it on nor clears it.
    QTest::newRow("on for a folder share is refused, its column as it was") << "folders" << true << false << radioRefused << 1;
    QTest::newRow("off for a folder share") << "folders" << false << true << QString() << 0;
    // Returns false without any words, while switching on for the same id gives the refusal. The
    // -1 means there is no row whose column could be checked.
    QTest::newRow("off for no such share says nothing") << "nope" << false << false << QString() << -1;
    QTest::newRow("on for no such share is refused") << "nope" << true << false << radioRefused << -1;
}

void TestShareManager::switchingTheRadio()
{
    QFETCH(QString, target);
    QFETCH(bool, on);
    QFETCH(bool, result);
    QFETCH(QString, error);
    QFETCH(int, column);
    addShare(QStringLiteral("library"), QStringLiteral("library"));
    // The folder share starts with the radio column at 1 and the library share with 0, so both the
    // switch on and the switch off have something to change.
    addShare(QStringLiteral("folders"), QStringLiteral("folders"), key16, 0, 1);
    auto m = manager();
    // A refusal first, so that each call is seen clearing what stood before.
    QVERIFY(!m->setAllowRadio(QStringLiteral("nope"), true));
    QCOMPARE(m->lastError(), radioRefused);
    // Made after the first refusal, so the single change counted below belongs to the call under
    // test.
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QCOMPARE(m->setAllowRadio(target, on), result);
    QCOMPARE(m->lastError(), error);
    QCOMPARE(changed.size(), 1);
    const QVariant stored = lib::value(QStringLiteral("SELECT allow_radio FROM share WHERE id=?"), {target});
    // For an id without a row the query gives nothing, which would read as 0, so the comparison is
    // skipped.
    if (column >= 0)
        QCOMPARE(stored.toInt(), column);
}

// Walks through the outcomes of revoke: written, already written, no such share, and refused by
// the store. The order of the signals is part of what is checked: "revoked" comes before
// "changed".
void TestShareManager::takingSharesBack()
{
    test::LogCollector log;
    addShare(hexId(1), QStringLiteral("albums"));
    addShare(hexId(2), QStringLiteral("folders"));
    auto m = manager();
    QVERIFY(!m->setAllowRadio(hexId(2), true)); // lastError set: revoking leaves it alone
    QStringList order;
    // Both signals write into one list, which shows their order. Two separate spies would show
    // only how often each came.
    connect(m.get(), &ShareManager::revoked, this, [&](const QString &id) { order << QStringLiteral("revoked ") + id; });
    connect(m.get(), &ShareManager::changed, this, [&] { order << QStringLiteral("changed"); });

    m->revoke(hexId(1));
    QCOMPARE(order, (QStringList{QStringLiteral("revoked ") + hexId(1), QStringLiteral("changed")}));
    QCOMPARE(lib::value(QStringLiteral("SELECT revoked FROM share WHERE id=?"), {hexId(1)}).toInt(), 1);
    QCOMPARE(m->list().size(), 1);

    // Already taken back: said again, so that whatever still serves it ends.
    order.clear();
    m->revoke(hexId(1));
    QCOMPARE(order, (QStringList{QStringLiteral("revoked ") + hexId(1), QStringLiteral("changed")}));

    // No such share: a warning and nothing else.
    order.clear();
    m->revoke(QStringLiteral("nothing-of-that-name"));
    QCOMPARE(order, QStringList());
    QCOMPARE(test::LogCollector::count(
                 QStringLiteral("ShareManager::revoke: revokeShare did not commit for \"nothing-of-that-name\"")),
             1);

    // The store refuses the write: the warning, and the share's connections end all the same; the
    // list, which still holds the share, has not changed.
    order.clear();
    {
        RefusedWrites refuse({QStringLiteral("UPDATE")});
        m->revoke(hexId(2));
    }
    QCOMPARE(order, (QStringList{QStringLiteral("revoked ") + hexId(2)}));
    // The log prints the id in quotes, so the pattern has them too. The count is per id, which
    // keeps the warning of the previous step out of it.
    QCOMPARE(test::LogCollector::count(QStringLiteral("ShareManager::revoke: revokeShare did not commit for \"%1\"").arg(hexId(2))), 1);
    QCOMPARE(m->list().size(), 1);
    // Still the refusal set at the start: none of the calls to revoke cleared it or put words of
    // its own there, not even the one that could not be written.
    QCOMPARE(m->lastError(), radioRefused);
}

void TestShareManager::takingDevicesBackAndLinks()
{
    addShare(hexId(1), QStringLiteral("library"));
    FakeRemote remote;
    auto m = manager(&remote);
    QVERIFY(m->hasRemote());
    // Leaves a known error standing. The last check on this manager finds it unchanged, so neither
    // taking devices back nor making links touches lastError.
    QVERIFY(!m->setAllowRadio(QStringLiteral("nope"), true));
    QSignalSpy changed(m.get(), &ShareManager::changed);

    m->revokeGuest(hexId(1), QStringLiteral("k1"));
    QCOMPARE(remote.removed, (QList<QStringList>{{hexId(1), QStringLiteral("k1")}}));
    QCOMPARE(changed.size(), 1);
    m->revokeGuest(hexId(1), QString()); // no device named: nothing asked, the list still redrawn
    QCOMPARE(remote.removed.size(), 1);
    QCOMPARE(changed.size(), 2);
    // The remote is asked once per key, in the order given, but the list is redrawn once for the
    // whole group: the changes go from 2 to 3, not to 5.
    m->revokeGuests(hexId(1), {QStringLiteral("k2"), QStringLiteral("k3"), QStringLiteral("k4")});
    QCOMPARE(remote.removed.mid(1), (QList<QStringList>{{hexId(1), QStringLiteral("k2")},
                                                        {hexId(1), QStringLiteral("k3")},
                                                        {hexId(1), QStringLiteral("k4")}}));
    QCOMPARE(changed.size(), 3);

    QCOMPARE(m->inviteLink(hexId(1)), remote.link);
    QCOMPARE(m->inviteLink(hexId(1), QStringLiteral("Maria"), 2), remote.link);
    // A call without a name and a limit passes on an empty name and 5 devices. These defaults are
    // part of what the remote receives.
    QCOMPARE(remote.invites, (QList<QVariantList>{{hexId(1), QString(), 5}, {hexId(1), QStringLiteral("Maria"), 2}}));
    remote.link.clear(); // the server refused
    QCOMPARE(m->inviteLink(hexId(1)), QString());
    QCOMPARE(m->inviteLink(QString()), QString());
    // Three and not four: the refused link did reach the remote, while the call with an empty
    // share id was answered without asking it.
    QCOMPARE(remote.invites.size(), 3);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(m->lastError(), radioRefused);

    // Without the remote server: no link, no device to take back, but the list is still redrawn.
    auto alone = manager();
    QVERIFY(!alone->hasRemote());
    QSignalSpy aloneChanged(alone.get(), &ShareManager::changed);
    QCOMPARE(alone->inviteLink(hexId(1)), QString());
    alone->revokeGuest(hexId(1), QStringLiteral("k1"));
    alone->revokeGuests(hexId(1), {QStringLiteral("k1"), QStringLiteral("k2")});
    QCOMPARE(aloneChanged.size(), 2);
    // Still k1 to k4 from the manager with the remote. The calls on the one without it reached
    // nobody.
    QCOMPARE(remote.removed.size(), 4);
}

// Drives the manager through real QML bindings and calls, so properties, signals, default
// arguments and value types are seen as a screen sees them.
void TestShareManager::qmlFace()
{
    addShare(hexId(1), QStringLiteral("library"));
    addGuest(hexId(1), QStringLiteral("phone-key"), QStringLiteral("phone"), QStringLiteral("Maria"), 1, T - 5400);
    FakeRemote remote;
    remote.online = {QStringLiteral("phone-key")};
    // The context property does not own the manager, so it is declared before the engine and the
    // created object and is destroyed after both.
    auto m = manager(&remote);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("shares"), m.get());
    QQmlComponent component(&engine);
    // The quota is compared with ===, so it must arrive as a JavaScript number: 107374182400 is
    // too large for 32 bits, and text would not match. The counters fed by the Connections object
    // let the C++ side read which signals QML received.
    component.setData(R"(import QtQuick
QtObject {
    property int count: shares.list.length
    property var first: shares.list[0]
    property string error: shares.lastError
    property bool fullQuota: first.quotaBytes === 107374182400
    property string device: first.people[0].label + "|" + first.people[0].devices[0].seenH + "|" + first.people[0].devices[0].online
    property int changes: 0
    property string revokedId
    property Connections watch: Connections {
        target: shares
        function onChanged() { changes++ }
        function onRevoked(shareId) { revokedId = shareId }
    }
    function whole() { return shares.createAlbums("from the wizard", []) }
    function folders(list) { return shares.createFolders("folders", list) }
    function link(id) { return shares.inviteLink(id) }
    function under(folder) { return shares.albumsUnderFolder(folder) }
    function takeBack(id) { shares.revoke(id) }
}
)",
                      QUrl());
    // The caller owns what create() returns. It is null when the QML does not load, and the next
    // line then prints the reason.
    std::unique_ptr<QObject> face(component.create());
    QVERIFY2(face, qPrintable(component.errorString()));
    QCOMPARE(face->property("count").toInt(), 1);
    QCOMPARE(face->property("fullQuota").toBool(), true);
    QCOMPARE(face->property("device").toString(), QStringLiteral("Maria|πριν 1 ώρες|true"));
    QCOMPARE(face->property("error").toString(), QString());

    // The wizard's two-argument call, and the bindings redrawn on the one change.
    QVariant id;
    // Functions written in QML without types take and return QVariant, so invokeMethod finds them
    // only when the arguments and the result are wrapped that way.
    QVERIFY(QMetaObject::invokeMethod(face.get(), "whole", Q_RETURN_ARG(QVariant, id)));
    QCOMPARE(id.toString().size(), 32);
    QCOMPARE(face->property("changes").toInt(), 1);
    QCOMPARE(face->property("count").toInt(), 2);

    QVariant made;
    const QString empty = outside(QStringLiteral("Empty"));
    // The list passes from C++ through a QML function into createFolders, so the conversion of a
    // string list both ways is covered. The refusal must then show through the bound lastError.
    QVERIFY(QMetaObject::invokeMethod(face.get(), "folders", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, QVariant(QStringList{empty}))));
    QCOMPARE(made.toString(), QString());
    QCOMPARE(face->property("error").toString(), noRecords(empty));
    QCOMPARE(face->property("changes").toInt(), 2);

    QVariant link;
    QVERIFY(QMetaObject::invokeMethod(face.get(), "link", Q_RETURN_ARG(QVariant, link), Q_ARG(QVariant, id)));
    QCOMPARE(link.toString(), remote.link);
    // The QML call names the share alone, so the empty name and the 5 devices come from the
    // default arguments.
    QCOMPARE(remote.invites.value(0), (QVariantList{id.toString(), QString(), 5}));
    QVariant under;
    QVERIFY(QMetaObject::invokeMethod(face.get(), "under", Q_RETURN_ARG(QVariant, under), Q_ARG(QVariant, path(QStringLiteral("Lent")))));
    QCOMPARE(under.toInt(), 3);
    // Two so far, from the creation and from the refused folder share. Making a link and counting
    // albums added none.
    QCOMPARE(face->property("changes").toInt(), 2);

    QVERIFY(QMetaObject::invokeMethod(face.get(), "takeBack", Q_ARG(QVariant, QVariant(hexId(1)))));
    QCOMPARE(face->property("revokedId").toString(), hexId(1));
    QCOMPARE(face->property("count").toInt(), 1);
}

void TestShareManager::libraryNotOpen()
{
    // The library's connection pointed at a file that cannot be opened, and back afterwards.
    QSqlDatabase gui = lib::gui();
    const QString file = gui.databaseName();
    gui.close();
    // The folder does not exist and SQLite does not create folders, so opening the file fails.
    gui.setDatabaseName(m_temp.path() + QStringLiteral("/no-such-folder/library.db"));
    // A failing QCOMPARE returns from the function at once. The guard puts the connection back in
    // that case too, so whatever runs later finds the library open.
    auto restore = qScopeGuard([&] {
        gui.close();
        gui.setDatabaseName(file);
        gui.open();
    });

    test::LogCollector log;
    auto m = manager();
    QSignalSpy changed(m.get(), &ShareManager::changed);
    QSignalSpy revoked(m.get(), &ShareManager::revoked);
    QCOMPARE(m->list(), QVariantList());
    QCOMPARE(m->createFolders(QStringLiteral("f"), {path(QStringLiteral("Lent"))}), QString());
    QCOMPARE(m->lastError(), notOpen);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m->createAlbums(QStringLiteral("a"), {}), QString());
    QCOMPARE(m->lastError(), notOpen);
    QCOMPARE(changed.size(), 2);
    // Switching off for an unknown share is normally silent. With the library closed the same call
    // gives the "not open" words, so that check comes before any look for the share.
    QCOMPARE(m->setAllowRadio(hexId(1), false), false);
    QCOMPARE(m->lastError(), notOpen);
    QCOMPARE(changed.size(), 3);
    // Answers 0, as for a folder without albums, and sets no further change in motion.
    QCOMPARE(m->albumsUnderFolder(path(QStringLiteral("Lent"))), 0);
    QCOMPARE(m->reconcileIssue(hexId(1)), QString());
    // Taking a share back cannot be written, but its guests' connections end.
    m->revoke(hexId(1));
    QCOMPARE(revoked.size(), 1);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(m->lastError(), notOpen);
}

// The class with Q_OBJECT stands in this source file and not in a header, so the moc output has to
// be included at the end, after the class has been declared.
VELMORA_TEST_MAIN(TestShareManager)
#include "tst_sharemanager.moc"
