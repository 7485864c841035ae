// Invitations and guests: what an invitation stores, every reason a claim is refused for (with
// nothing written), the five-device cap and the invitation's own limit under two racing
// connections, a claim that finds the write lock held, replays, and removals that withdraw older
// invitations.
#include "logcollector.h"
#include "sharestorefixture.h"
#include "testmain.h"

#include "share/sharestore.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <thread>

using namespace velmora;
using velmora::test::deviceKeyFor;
using velmora::test::LogCollector;
using velmora::test::ShareStoreFixture;

namespace {

// What one claim answered, kept together so that the tests, and the two racing threads, can look
// at it after the call.
struct Claim
{
    bool admitted = false;
    QString shareId;
    QString reason;
};

// Fills shareId with a marker before the call. A refused claim must leave the marker standing,
// which an empty start value could not show.
Claim claim(QSqlDatabase &db, const QByteArray &secret, const QString &deviceKey)
{
    Claim c;
    c.shareId = QStringLiteral("untouched");
    c.admitted = sharestore::claimInvite(db, secret, deviceKey, &c.shareId, &c.reason);
    return c;
}

// Makes an invitation and returns its secret, or an empty one when createInvite does not answer
// with the share's id. A test that passes the empty secret on gets expiredOrInvalid from the
// claim, so a failed setup does not go unnoticed.
QByteArray invite(QSqlDatabase &db, const QString &shareId, int maxClaims = 5, qint64 lifetime = 86400,
                  const QString &label = QStringLiteral("for the kitchen"))
{
    QByteArray secret;
    if (sharestore::createInvite(db, shareId, &secret, lifetime, label, maxClaims) != shareId)
        return {};
    return secret;
}

// The connection is outside any transaction: it can take the write lock and give it back.
bool idle(ShareStoreFixture &f)
{
    // SQLite refuses a BEGIN inside an open transaction, so a claim or removal that forgot its
    // rollback turns this false.
    return f.run("BEGIN IMMEDIATE") && f.run("ROLLBACK");
}

// Covers what is wrong with the invitation itself: a secret of the wrong length, one that matches
// no invitation, or an expired row.
const QString expiredOrInvalid = QStringLiteral("this invite has expired or is not valid");
// The invitation was found, but its share is revoked, expired, deleted or without a usable key.
const QString shareGone = QStringLiteral("this invite has expired or the share is no longer available");
// Given to a device that is not a guest when someone was removed from the share after the
// invitation was made.
const QString noLongerValid = QStringLiteral("this invite is no longer valid");
const QString removed = QStringLiteral("this device was removed from the share");
// The limit of the share, counted over all its invitations; inviteFull below is the limit of a
// single one.
const QString fiveDevices = QStringLiteral("this share already has 5 devices");
const QString inviteFull = QStringLiteral("this invite link has reached its device limit");
const QString badKey = QStringLiteral("this device key is not a 32-byte key in Base64");

} // namespace

// Each test that needs a store makes a fixture of its own, so the tests neither depend on their
// order nor see each other's guests.
class TestShareInvites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sha256HexIsLowerHex_data();
    void sha256HexIsLowerHex();
    void createInviteStoresOnlyTheDigest_data();
    void createInviteStoresOnlyTheDigest();
    void createInviteRefuses_data();
    void createInviteRefuses();
    void claimRefusals_data();
    void claimRefusals();
    void claimAdmitsAndCountsEachDeviceOnce();
    void inviteAdmitsItsNumberOfDevices_data();
    void inviteAdmitsItsNumberOfDevices();
    void shareAdmitsFiveDevices();
    void invitesExpire();
    void removalWithdrawsOlderInvites();
    void revokeGuestWritesNothingItNeedNot();
    void revokeShareWithdrawsItsInvites();
    void racingForTheLastPlace_data();
    void racingForTheLastPlace();
    void claimFindingTheLockHeldIsBusy();
    void replaysOnAnotherConnection();
    void touchGuestNamesOnce();
    void guestsWithoutTokensGo();
    void guestAndRadioChecks_data();
    void guestAndRadioChecks();
};

void TestShareInvites::sha256HexIsLowerHex_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray() << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Sixteen zero bytes must not hash like empty input, which is what would happen if the bytes
    // were treated as text ending at the first zero.
    QTest::newRow("bytes with zeros") << QByteArray(16, '\0')
                                      << QByteArray("374708fff7719dd5979ec875d56cd2286f6d3cf7ec317a3b25632aab28ec37bb");
}

void TestShareInvites::sha256HexIsLowerHex()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    QCOMPARE(sharestore::sha256Hex(input), digest);
}

// A storedLifetime of -1 stands for an invitation without an end, which the table records as an
// expires of 0. Device numbers below one are raised to one.
void TestShareInvites::createInviteStoresOnlyTheDigest_data()
{
    QTest::addColumn<qint64>("lifetime");
    QTest::addColumn<int>("maxClaims");
    QTest::addColumn<qint64>("storedLifetime");
    QTest::addColumn<int>("storedClaims");
    QTest::newRow("a day, five devices") << qint64(86400) << 5 << qint64(86400) << 5;
    QTest::newRow("no devices asked is one") << qint64(86400) << 0 << qint64(86400) << 1;
    QTest::newRow("fewer than none is one") << qint64(86400) << -4 << qint64(86400) << 1;
    QTest::newRow("a lifetime of 0 never ends") << qint64(0) << 3 << qint64(-1) << 3;
    QTest::newRow("a negative lifetime never ends") << qint64(-60) << 3 << qint64(-1) << 3;
}

void TestShareInvites::createInviteStoresOnlyTheDigest()
{
    QFETCH(qint64, lifetime);
    QFETCH(int, maxClaims);
    QFETCH(qint64, storedLifetime);
    QFETCH(int, storedClaims);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    // Gives the share a revision other than the default, so that the 3 checked below can only have
    // been copied from the share into the invitation.
    QVERIFY(f.run("UPDATE share SET seq=3 WHERE id=?", {id}));
    QByteArray secret = "untouched";
    // The creation time has to lie between this moment and the time of the check, which holds
    // however slow the machine is.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(sharestore::createInvite(f.db(), id, &secret, lifetime, "Ο φίλος", maxClaims), id);
    // The marker has nine characters, so a size of 16 also shows that it was replaced.
    QCOMPARE(secret.size(), 16);
    const QStringList row = f.rows("SELECT secret_hash, share_id, created, expires, claimed, seq, label, max_claims, used "
                                   "FROM share_invite");
    QCOMPARE(row.size(), 1);
    // The fixture joins the columns of a row with "|", so the label used here must not contain
    // that character.
    const QStringList cells = row.first().split('|');
    QCOMPARE(cells.at(0), QString::fromLatin1(sharestore::sha256Hex(secret)));
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(cells.at(0)).hasMatch());
    QCOMPARE(cells.at(1), id);
    const qint64 created = cells.at(2).toLongLong();
    QVERIFY(created >= before && created <= QDateTime::currentSecsSinceEpoch());
    // For a lifetime of 86400 the end is created + 86400, measured from the stored creation time
    // and not from the test's own clock.
    QCOMPARE(cells.at(3).toLongLong(), storedLifetime < 0 ? 0 : created + storedLifetime);
    // The remaining cells in column order: not claimed, the share's revision 3, the label, the
    // number of devices after raising, and nothing used.
    QCOMPARE(cells.mid(4), QStringList({"0", "3", "Ο φίλος", QString::number(storedClaims), "0"}));
    // The secret itself is nowhere in the database, in any of its usual spellings.
    const QString everything = f.dump();
    for (const QByteArray &spelling : {secret.toHex(), secret.toBase64(), secret.toBase64(QByteArray::Base64UrlEncoding |
                                                                                           QByteArray::OmitTrailingEquals)})
        QVERIFY(!everything.contains(QString::fromLatin1(spelling)));
    // Each invitation has a secret of its own.
    const QByteArray second = invite(f.db(), id);
    QVERIFY(!second.isEmpty() && second != secret);
    // Without a place for the secret the invitation is still stored.
    QCOMPARE(sharestore::createInvite(f.db(), id, nullptr, 60, "l", 1), id);
    // Three rows: the first invitation, the one made by invite(), and the one whose secret nobody
    // received.
    QCOMPARE(f.value("SELECT COUNT(*) FROM share_invite").toInt(), 3);
}

// "change" is SQL run on the finished share, "asked" replaces the share id in the call, and
// "warned" says whether a log entry is expected. Only a scope kind that is unknown or NULL is
// logged.
void TestShareInvites::createInviteRefuses_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("warned");
    QTest::newRow("revoked share") << "UPDATE share SET revoked=1" << "" << false;
    QTest::newRow("expired share") << "UPDATE share SET expires=1" << "" << false;
    QTest::newRow("share without key") << "UPDATE share SET id_key=NULL" << "" << false;
    QTest::newRow("unknown scope kind") << "UPDATE share SET scope_kind='everything'" << "" << true;
    QTest::newRow("no scope kind") << "UPDATE share SET scope_kind=NULL" << "" << true;
    QTest::newRow("no share id") << "" << "empty" << false;
    QTest::newRow("an id of ten thousand characters") << "" << "huge" << false;
    QTest::newRow("the invitation table is missing") << "DROP TABLE share_invite" << "" << false;
}

void TestShareInvites::createInviteRefuses()
{
    QFETCH(QString, change);
    QFETCH(QString, asked);
    QFETCH(bool, warned);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    if (!change.isEmpty())
        QVERIFY(f.run(change));
    if (asked == "empty")
        id.clear();
    else if (asked == "huge")
        id = QString(10000, 'a');
    // Taken after the change, so the comparison shows only what createInvite itself did.
    const QString before = f.dump();
    LogCollector log;
    QByteArray secret = "untouched";
    QCOMPARE(sharestore::createInvite(f.db(), id, &secret, 86400, "l", 5), QString());
    // A refusal must not hand out a secret that no stored invitation belongs to.
    QCOMPARE(secret, QByteArray("untouched"));
    QCOMPARE(f.dump(), before);
    // Compares the whole list of entries, so the rows without a warning also prove that nothing
    // was logged.
    QCOMPARE(LogCollector::lines("[share]"),
             warned ? QStringList{QStringLiteral("[share] refusing an invite for \"%1\" — unknown scope_kind, it would serve "
                                                 "nothing")
                                      .arg(id)}
                    : QStringList());
}

// The scenario texts are matched word for word in claimRefusals. One that matches no branch
// changes nothing there, the claim is admitted, and the row fails.
void TestShareInvites::claimRefusals_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no device key") << "empty key" << "no device key";
    QTest::newRow("a key that is no Base64") << "key not base64" << badKey;
    QTest::newRow("a key of 31 bytes") << "key 31" << badKey;
    QTest::newRow("a key of 33 bytes") << "key 33" << badKey;
    QTest::newRow("a key in URL-safe Base64") << "key urlsafe" << badKey;
    QTest::newRow("a key without its padding") << "key unpadded" << badKey;
    QTest::newRow("a secret of 15 bytes") << "secret 15" << expiredOrInvalid;
    QTest::newRow("a secret of 17 bytes") << "secret 17" << expiredOrInvalid;
    QTest::newRow("no secret") << "secret empty" << expiredOrInvalid;
    QTest::newRow("a secret of no invitation") << "secret unknown" << expiredOrInvalid;
    QTest::newRow("an expired invitation") << "invite expired" << expiredOrInvalid;
    QTest::newRow("a revoked share") << "share revoked" << shareGone;
    QTest::newRow("an expired share") << "share expired" << shareGone;
    QTest::newRow("a share without key") << "share keyless" << shareGone;
    QTest::newRow("a share row deleted") << "share deleted" << shareGone;
    QTest::newRow("a guest removed after the invitation") << "other guest removed" << noLongerValid;
    QTest::newRow("the device is in the ledger") << "device in ledger" << removed;
    QTest::newRow("five guests") << "five guests" << fiveDevices;
    QTest::newRow("the invitation is used up") << "invite used up" << inviteFull;
    QTest::newRow("guests cannot be read") << "guests unreadable" << "could not check membership";
    QTest::newRow("the ledger cannot be read") << "ledger unreadable" << "could not check the revocation ledger";
    QTest::newRow("the guest row is refused") << "guest refused" << "could not record the guest";
    QTest::newRow("the invitation row is refused") << "invite refused" << "could not update the invite";
    QTest::newRow("the commit is refused") << "commit refused" << "could not save";
}

// Starts from a claim that would succeed and spoils exactly one thing, so the reason given can
// only come from that. Afterwards neither the store nor the share id may have changed, and no
// transaction may be open.
void TestShareInvites::claimRefusals()
{
    QFETCH(QString, scenario);
    QFETCH(QString, reason);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    QByteArray secret = invite(f.db(), id, 2);
    QVERIFY(!secret.isEmpty());
    QString key = deviceKeyFor(1);

    // Keys of 31, 32 and 33 bytes all make 44 characters of padded Base64, and so does the text of
    // 43 times "A" with "!". The length of the text cannot tell them apart; the key has to be
    // decoded strictly and its bytes counted. The URL-safe row uses 0xff bytes because they encode
    // to "/", which that alphabet writes as "_".
    if (scenario == "empty key")
        key.clear();
    else if (scenario == "key not base64")
        key = QString(43, 'A') + '!';
    else if (scenario == "key 31")
        key = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    else if (scenario == "key 33")
        key = QString::fromLatin1(QByteArray(33, 'k').toBase64());
    else if (scenario == "key urlsafe")
        key = QString::fromLatin1(QByteArray(32, '\xff').toBase64(QByteArray::Base64UrlEncoding));
    else if (scenario == "key unpadded")
        key = QString::fromLatin1(QByteArray(32, 'k').toBase64(QByteArray::OmitTrailingEquals));
    else if (scenario == "secret 15")
        secret.chop(1);
    else if (scenario == "secret 17")
        secret += 'x';
    else if (scenario == "secret empty")
        secret.clear();
    else if (scenario == "secret unknown")
        secret = QByteArray(16, 's');
    else if (scenario == "invite expired")
        QVERIFY(f.run("UPDATE share_invite SET expires=strftime('%s','now')-1"));
    else if (scenario == "share revoked")
        QVERIFY(sharestore::revokeShare(f.db(), id));
    else if (scenario == "share expired")
        QVERIFY(f.run("UPDATE share SET expires=strftime('%s','now')-1"));
    else if (scenario == "share keyless")
        QVERIFY(f.run("UPDATE share SET id_key=zeroblob(8)"));
    else if (scenario == "share deleted")
        QVERIFY(f.run("DELETE FROM share"));
    else if (scenario == "other guest removed") {
        // The claim takes one of the invitation's two places, so a free one remains. The removal
        // raises the share's revision above the one stored in the invitation, and that alone is
        // the reason for the refusal.
        QVERIFY(claim(f.db(), secret, deviceKeyFor(9)).admitted);
        QVERIFY(sharestore::revokeGuest(f.db(), id, deviceKeyFor(9)));
    } else if (scenario == "device in ledger")
        QVERIFY(f.run("INSERT INTO share_revoked VALUES(?,?,7,1)", {id, key}));
    else if (scenario == "five guests") {
        // The five guests come in through another invitation. The one under test still has both
        // places free, so the refusal must come from the share's limit.
        const QByteArray roomy = invite(f.db(), id, 5);
        for (int i = 10; i < 15; ++i)
            QVERIFY(claim(f.db(), roomy, deviceKeyFor(i)).admitted);
    } else if (scenario == "invite used up") {
        // Two devices use both places while the share, with two guests, is still below five; this
        // is the reverse of the case above.
        QVERIFY(claim(f.db(), secret, deviceKeyFor(20)).admitted);
        QVERIFY(claim(f.db(), secret, deviceKeyFor(21)).admitted);
    } else if (scenario == "guests unreadable")
        QVERIFY(f.run("ALTER TABLE share_guest RENAME TO share_guest_elsewhere"));
    else if (scenario == "ledger unreadable")
        QVERIFY(f.run("DROP TABLE share_revoked"));
    else if (scenario == "guest refused")
        QVERIFY(f.run("CREATE TRIGGER no_guests BEFORE INSERT ON share_guest BEGIN SELECT RAISE(ABORT, 'full'); END"));
    else if (scenario == "invite refused")
        QVERIFY(f.run("CREATE TRIGGER no_counting BEFORE UPDATE ON share_invite BEGIN SELECT RAISE(ABORT, 'no'); END"));
    else if (scenario == "commit refused") {
        // A deferred foreign key that the new guest breaks: only COMMIT finds out.
        QVERIFY(f.run("PRAGMA foreign_keys=ON"));
        // The parent table stays empty, so the 42 never finds its row. The insert passes because
        // the key is deferred, then COMMIT fails and SQLite keeps the transaction open, so the
        // claim has to roll it back.
        QVERIFY(f.run("CREATE TABLE parent(id INTEGER PRIMARY KEY)"));
        QVERIFY(f.run("CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
        QVERIFY(f.run("CREATE TRIGGER orphan AFTER INSERT ON share_guest BEGIN INSERT INTO child VALUES(42); END"));
    }

    // Taken once the scenario is set up, so that only the claim's own traces would make a
    // difference.
    const QString before = f.dump();
    const Claim c = claim(f.db(), secret, key);
    QVERIFY(!c.admitted);
    QCOMPARE(c.reason, reason);
    QCOMPARE(c.shareId, QStringLiteral("untouched"));
    QCOMPARE(f.dump(), before);
    QVERIFY(idle(f));
    if (scenario == "commit refused")
        QCOMPARE(f.value("SELECT COUNT(*) FROM child").toInt(), 0);
}

// A claim whose token was never kept (a kill between the store and the settings): its guest goes
// and its invitation's place comes back; a kept guest and other invitations stay as they were.
void TestShareInvites::guestsWithoutTokensGo()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    // Both links admit two devices. The kitchen's is used up below, while the garden's keeps a
    // place free and must not be touched.
    const QByteArray kitchen = invite(f.db(), id, 2, 86400, "kitchen");
    const QByteArray garden = invite(f.db(), id, 2, 86400, "garden");
    QVERIFY(claim(f.db(), kitchen, deviceKeyFor(1)).admitted);
    QVERIFY(claim(f.db(), kitchen, deviceKeyFor(2)).admitted);
    QVERIFY(claim(f.db(), garden, deviceKeyFor(3)).admitted);
    // The kitchen's link is full: only the place given back lets another device in.
    QCOMPARE(claim(f.db(), kitchen, deviceKeyFor(4)).reason, inviteFull);

    // An entry is the share id, a line break and the device key. Device 2 is left out, so it is
    // the only guest without a token.
    const QSet<QString> held{id + '\n' + deviceKeyFor(1), id + '\n' + deviceKeyFor(3)};
    QCOMPARE(sharestore::dropGuestsWithout(f.db(), held), 1);
    QVERIFY(idle(f));
    // Sorted by label, "garden" comes before "kitchen", so device 3 stands before device 1.
    QCOMPARE(f.rows("SELECT device_key FROM share_guest ORDER BY via_label"),
             (QStringList{deviceKeyFor(3), deviceKeyFor(1)}));
    // The kitchen's count fell from 2 to 1 with the dropped guest, and the garden's 1 is
    // unchanged.
    QCOMPARE(f.rows("SELECT label, used FROM share_invite ORDER BY label"), (QStringList{"garden|1", "kitchen|1"}));
    QVERIFY(!sharestore::isGuest(f.db(), id, deviceKeyFor(2)));
    QVERIFY(claim(f.db(), kitchen, deviceKeyFor(4)).admitted);
    // Everything held: nothing goes.
    QCOMPARE(sharestore::dropGuestsWithout(f.db(), held + QSet<QString>{id + '\n' + deviceKeyFor(4)}), 0);
    // Devices 1, 3 and 4. Device 4 got in only because device 2's place was given back.
    QCOMPARE(sharestore::guestCount(f.db(), id), 3);
}

void TestShareInvites::claimAdmitsAndCountsEachDeviceOnce()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    const QByteArray secret = invite(f.db(), id, 5, 86400, "Ann's phone");
    const QString key = deviceKeyFor(1);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Claim first = claim(f.db(), secret, key);
    QVERIFY(first.admitted);
    QCOMPARE(first.shareId, id);
    QCOMPARE(first.reason, QString());
    // The columns come joined with "|"; the four cells are the name, the label, the first and the
    // last sighting.
    const QStringList guest = f.rows("SELECT name, via_label, first_seen, last_seen FROM share_guest")
                                  .value(0)
                                  .split('|');
    // A new guest has no name yet, which touchGuest adds later. The label is copied from the
    // invitation at the time of the claim.
    QCOMPARE(guest.mid(0, 2), QStringList({"", "Ann's phone"}));
    QVERIFY(guest.at(2).toLongLong() >= before);
    QCOMPARE(guest.at(3), guest.at(2));
    QCOMPARE(f.rows("SELECT claimed, used FROM share_invite"), QStringList{"1|1"});
    QVERIFY(sharestore::isGuest(f.db(), id, key));

    // Back again: admitted, not counted, its name, label and first sighting kept.
    sharestore::touchGuest(f.db(), id, key, "Ann");
    // Moves both times far into the past, so that a refreshed last_seen and an untouched
    // first_seen can be told apart from the values of the first claim.
    QVERIFY(f.run("UPDATE share_guest SET first_seen=100, last_seen=200"));
    // If a returning guest were written anew, the changed label would show up in the guest row.
    QVERIFY(f.run("UPDATE share_invite SET label='renamed'"));
    const Claim again = claim(f.db(), secret, key);
    QVERIFY(again.admitted);
    QCOMPARE(again.shareId, id);
    QCOMPARE(f.rows("SELECT name, via_label, first_seen FROM share_guest"), QStringList{"Ann|Ann's phone|100"});
    QVERIFY(f.value("SELECT last_seen FROM share_guest").toLongLong() >= before);
    // Still one use: a device that is already a guest takes no further place, however often it
    // claims.
    QCOMPARE(f.rows("SELECT claimed, used FROM share_invite"), QStringList{"1|1"});
    QCOMPARE(sharestore::guestCount(f.db(), id), 1);

    // Without places for the answers the claim still works.
    QVERIFY(sharestore::claimInvite(f.db(), secret, deviceKeyFor(2), nullptr, nullptr));
    QVERIFY(!sharestore::claimInvite(f.db(), QByteArray(16, 'x'), deviceKeyFor(3), nullptr, nullptr));
    // Devices 1 and 2; the third came with a secret that belongs to no invitation.
    QCOMPARE(sharestore::guestCount(f.db(), id), 2);
}

// The numbers stop at four, because with five the share's own limit would be reached at the same
// moment and the refusal could name that instead.
void TestShareInvites::inviteAdmitsItsNumberOfDevices_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("admitted");
    QTest::newRow("0 admits one") << 0 << 1;
    QTest::newRow("-1 admits one") << -1 << 1;
    QTest::newRow("1 admits one") << 1 << 1;
    QTest::newRow("3 admit three") << 3 << 3;
    QTest::newRow("4 admit four") << 4 << 4;
}

void TestShareInvites::inviteAdmitsItsNumberOfDevices()
{
    QFETCH(int, asked);
    QFETCH(int, admitted);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QByteArray secret = invite(f.db(), id, asked);
    for (int i = 0; i < admitted; ++i)
        QVERIFY2(claim(f.db(), secret, deviceKeyFor(i)).admitted, qPrintable(QString::number(i)));
    const QString before = f.dump();
    // Device 100 is none of those admitted in the loop, so it counts as new and meets the full
    // invitation.
    QCOMPARE(claim(f.db(), secret, deviceKeyFor(100)).reason, inviteFull);
    QCOMPARE(f.dump(), before);
    // Both places of the pattern take the same number: the uses have reached the stored limit,
    // also where 0 or -1 was asked and 1 was stored.
    QCOMPARE(f.rows("SELECT used, max_claims FROM share_invite"),
             QStringList{QStringLiteral("%1|%1").arg(admitted)});
    // Another invitation of the share still admits.
    QVERIFY(claim(f.db(), invite(f.db(), id), deviceKeyFor(100)).admitted);
}

void TestShareInvites::shareAdmitsFiveDevices()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QString other = sharestore::createAlbumShare(f.db(), "t", "library", false);
    const QByteArray first = invite(f.db(), id, 5);
    const QByteArray second = invite(f.db(), id, 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(claim(f.db(), first, deviceKeyFor(i)).admitted);
    // The second invitation has not been used at all, so its own limit cannot be what stops the
    // sixth device.
    const Claim sixth = claim(f.db(), second, deviceKeyFor(5));
    QVERIFY(!sixth.admitted);
    QCOMPARE(sixth.reason, fiveDevices);
    // One of the five comes back through the other invitation: admitted, nothing counted.
    QVERIFY(claim(f.db(), second, deviceKeyFor(3)).admitted);
    // The count belongs to new guests only, so device 3 coming back leaves the second invitation
    // at 0.
    QCOMPARE(f.value("SELECT used FROM share_invite WHERE secret_hash=?", {QString::fromLatin1(sharestore::sha256Hex(second))}).toInt(), 0);
    QCOMPARE(sharestore::guestCount(f.db(), id), 5);
    // The cap is the share's: the sixth device may join another share.
    QVERIFY(claim(f.db(), invite(f.db(), other), deviceKeyFor(5)).admitted);
}

void TestShareInvites::invitesExpire()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QByteArray day = invite(f.db(), id, 5, 86400);
    // A lifetime of 0 is stored as an expires of 0. The update below has to leave that value
    // alone, since subtracting from it would turn "no end" into a moment long past.
    const QByteArray neverEnding = invite(f.db(), id, 5, 0);
    // Both were made a day and a second ago.
    QVERIFY(f.run("UPDATE share_invite SET created=created-86401, expires=CASE WHEN expires=0 THEN 0 ELSE expires-86401 END"));
    // The end was 86400 seconds after creation and moved back by 86401, so it now lies one second
    // in the past.
    QCOMPARE(claim(f.db(), day, deviceKeyFor(1)).reason, expiredOrInvalid);
    QVERIFY(claim(f.db(), neverEnding, deviceKeyFor(1)).admitted);
    // Not even a guest comes back through an expired invitation.
    QCOMPARE(claim(f.db(), day, deviceKeyFor(1)).reason, expiredOrInvalid);
}

// Follows the revision number that ties removals to invitations. An invitation keeps the share's
// revision from when it was made, and each removal raises the share's by one. Anything made before
// the latest removal then admits no new device.
void TestShareInvites::removalWithdrawsOlderInvites()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QString a = deviceKeyFor(1), b = deviceKeyFor(2), c = deviceKeyFor(3);
    const QByteArray older = invite(f.db(), id, 5);
    QVERIFY(claim(f.db(), older, a).admitted);
    QVERIFY(claim(f.db(), older, b).admitted);

    QVERIFY(sharestore::revokeGuest(f.db(), id, b));
    // The first removal takes the revision from 0 to 1, and the ledger row for the device carries
    // the same 1.
    QCOMPARE(f.value("SELECT seq FROM share WHERE id=?", {id}).toInt(), 1);
    QCOMPARE(f.rows("SELECT share_id, device_key, seq FROM share_revoked"), QStringList{id + '|' + b + "|1"});
    QVERIFY(!sharestore::isGuest(f.db(), id, b));
    QCOMPARE(sharestore::guestCount(f.db(), id), 1);
    // The older invitation admits no new device, nor the removed one, but a guest still comes back.
    QCOMPARE(claim(f.db(), older, c).reason, noLongerValid);
    QCOMPARE(claim(f.db(), older, b).reason, noLongerValid);
    QVERIFY(claim(f.db(), older, a).admitted);

    // An invitation made after the removal admits the removed device again.
    const QByteArray newer = invite(f.db(), id, 5);
    // The newer invitation was made at revision 1, the same as the ledger's entry for b. Only a
    // removal later than the invitation counts against it.
    QVERIFY(claim(f.db(), newer, b).admitted);
    QVERIFY(sharestore::revokeGuest(f.db(), id, b));
    // The second removal adds a row with revision 2 and leaves the first one standing, so the
    // ledger may hold a device more than once.
    QCOMPARE(f.rows("SELECT device_key, seq FROM share_revoked ORDER BY seq"), QStringList({b + "|1", b + "|2"}));
    QCOMPARE(claim(f.db(), newer, b).reason, noLongerValid);
    // This invitation is made at revision 2 and so is as recent as b's last removal.
    QVERIFY(claim(f.db(), invite(f.db(), id, 5), b).admitted);
}

// Separates the three outcomes of a removal: nothing to do is a success, while missing ids or a
// write that cannot be completed give false. In each case the store stays as it was.
void TestShareInvites::revokeGuestWritesNothingItNeedNot()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    QVERIFY(claim(f.db(), invite(f.db(), id), deviceKeyFor(1)).admitted);
    const QString before = f.dump();
    // No guest of the share: true, nothing changed.
    QVERIFY(sharestore::revokeGuest(f.db(), id, deviceKeyFor(2)));
    // An id that belongs to no share is treated like a device that is no guest; only empty ids are
    // turned down.
    QVERIFY(sharestore::revokeGuest(f.db(), sharestore::randomId(), deviceKeyFor(1)));
    QVERIFY(!sharestore::revokeGuest(f.db(), QString(), deviceKeyFor(1)));
    QVERIFY(!sharestore::revokeGuest(f.db(), id, QString()));
    QCOMPARE(f.dump(), before);
    QVERIFY(idle(f));

    // While another connection writes: false, nothing changed.
    {
        // Opened with a 50 ms wait, so the removal gives up soon when it meets the holder's lock.
        QSqlDatabase shortWait = f.openConnection("short-wait", 50);
        QSqlDatabase holder = f.openConnection("holder", 50);
        // The query object is gone after this statement, but the transaction belongs to the
        // connection and lasts until the ROLLBACK.
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        QVERIFY(!sharestore::revokeGuest(shortWait, id, deviceKeyFor(1)));
        QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
    }
    // Closed after the block, when the handles declared inside it no longer exist and the
    // connection is out of use.
    ShareStoreFixture::closeConnection("short-wait");
    ShareStoreFixture::closeConnection("holder");
    QCOMPARE(f.dump(), before);

    // A guest row whose share row is gone: the revision cannot be raised, so nothing stays.
    QVERIFY(f.run("DELETE FROM share"));
    const QString orphaned = f.dump();
    // Raising the revision finds no share row to change. The guest row must then still be there,
    // as the comparison with the dump shows.
    QVERIFY(!sharestore::revokeGuest(f.db(), id, deviceKeyFor(1)));
    QCOMPARE(f.dump(), orphaned);
    QVERIFY(idle(f));
}

void TestShareInvites::revokeShareWithdrawsItsInvites()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QByteArray secret = invite(f.db(), id);
    QVERIFY(claim(f.db(), secret, deviceKeyFor(1)).admitted);
    QVERIFY(sharestore::revokeShare(f.db(), id));
    QCOMPARE(claim(f.db(), secret, deviceKeyFor(2)).reason, shareGone);
    // A guest who comes back is refused as well, unlike after the removal of another guest, where
    // an old invitation still lets existing guests in.
    QCOMPARE(claim(f.db(), secret, deviceKeyFor(1)).reason, shareGone);
    QVERIFY(!sharestore::isGuest(f.db(), id, deviceKeyFor(1)));
    QCOMPARE(sharestore::createInvite(f.db(), id, nullptr, 86400, "l", 5), QString());
}

// Each row leaves exactly one place. In the first, four guests leave the share's fifth; in the
// second, one earlier use leaves the last of an invitation for two.
void TestShareInvites::racingForTheLastPlace_data()
{
    QTest::addColumn<int>("inviteClaims");
    QTest::addColumn<int>("guestsBefore");
    QTest::addColumn<QString>("loserReason");
    QTest::newRow("the fifth place of a share") << 5 << 4 << fiveDevices;
    QTest::newRow("the last use of an invitation") << 2 << 1 << inviteFull;
}

// Two threads claim with different devices for one remaining place, each on its own connection. If
// a claim counted the guests before it held the write lock, both could see the place free and both
// would get in.
void TestShareInvites::racingForTheLastPlace()
{
    QFETCH(int, inviteClaims);
    QFETCH(int, guestsBefore);
    QFETCH(QString, loserReason);
    // The timing differs from run to run, so the race is repeated, with a new store for each
    // round.
    for (int round = 0; round < 8; ++round) {
        ShareStoreFixture f;
        QVERIFY(f.isValid());
        const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
        const QByteArray earlier = invite(f.db(), id, 5);
        const QByteArray contested = invite(f.db(), id, inviteClaims);
        // For the share's limit the earlier guests use the other invitation, which leaves the
        // contested one at 0 uses. For the invitation's limit they have to use up places of the
        // contested one itself.
        for (int i = 0; i < guestsBefore; ++i)
            QVERIFY(claim(f.db(), inviteClaims == 5 ? earlier : contested, deviceKeyFor(i)).admitted);

        // A simple starting gate: each thread reports ready and spins until both have, so that
        // opening a connection does not decide the race.
        std::atomic<int> ready{0};
        Claim results[2];
        auto contender = [&](int which) {
            const QString name = QStringLiteral("contender-%1").arg(which);
            {
                // Qt allows a connection to be used only in the thread that opened it, so it is
                // opened and closed in here. The wait of ten seconds lets the loser outlast the
                // winner's lock and learn the real reason instead of "busy".
                QSqlDatabase db = f.openConnection(name, 10000);
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                // Devices 50 and 51 are not among the earlier guests. Each thread writes only its
                // own slot, and both slots are read after the joins.
                results[which] = claim(db, contested, deviceKeyFor(50 + which));
            }
            ShareStoreFixture::closeConnection(name);
        };
        std::thread one(contender, 0);
        std::thread two(contender, 1);
        one.join();
        two.join();

        // Exactly one must be admitted; two winners and two losers fail here alike, and both
        // reasons are then printed.
        QVERIFY2(results[0].admitted != results[1].admitted,
                 qPrintable(results[0].reason + " / " + results[1].reason));
        const Claim &winner = results[0].admitted ? results[0] : results[1];
        const Claim &loser = results[0].admitted ? results[1] : results[0];
        QCOMPARE(winner.shareId, id);
        QCOMPARE(loser.reason, loserReason);
        QCOMPARE(sharestore::guestCount(f.db(), id), guestsBefore + 1);
        // 1 for the share's fifth place, as the earlier guests came by the other invitation. In
        // the other row the count is at its limit of 2.
        QCOMPARE(f.value("SELECT used FROM share_invite WHERE secret_hash=?", {QString::fromLatin1(sharestore::sha256Hex(contested))}).toInt(),
                 inviteClaims == 5 ? 1 : inviteClaims);
    }
}

void TestShareInvites::claimFindingTheLockHeldIsBusy()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QByteArray secret = invite(f.db(), id);
    const QString before = f.dump();
    {
        QSqlDatabase shortWait = f.openConnection("short-wait", 100);
        QSqlDatabase holder = f.openConnection("holder", 100);
        // Keeps the write lock through the whole claim, which waits its 100 ms and then gives up.
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        // The holder has written but not committed: nothing of it may be seen either.
        QSqlQuery change(holder);
        QVERIFY(change.prepare("UPDATE share SET name='changing' WHERE id=?"));
        change.addBindValue(id);
        QVERIFY(change.exec());
        Claim c = claim(shortWait, secret, deviceKeyFor(1));
        QVERIFY(!c.admitted);
        // "busy" is a reason of its own, apart from the refusals: the invitation is still good,
        // and the same claim succeeds below once the lock is free.
        QCOMPARE(c.reason, QStringLiteral("busy"));
        QCOMPARE(c.shareId, QStringLiteral("untouched"));
        QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
        QCOMPARE(f.dump(), before);
        // The claim's connection took no lock that it kept.
        c = claim(shortWait, secret, deviceKeyFor(1));
        QVERIFY(c.admitted);
    }
    ShareStoreFixture::closeConnection("short-wait");
    ShareStoreFixture::closeConnection("holder");
    QCOMPARE(sharestore::guestCount(f.db(), id), 1);
}

void TestShareInvites::replaysOnAnotherConnection()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    // With a single place, the second device can be refused for no reason other than the use
    // already counted.
    const QByteArray single = invite(f.db(), id, 1);
    QVERIFY(claim(f.db(), single, deviceKeyFor(1)).admitted);
    {
        QSqlDatabase elsewhere = f.openConnection("elsewhere", 2000);
        // The same device again is a guest coming back; another device with the copied secret is not.
        QVERIFY(claim(elsewhere, single, deviceKeyFor(1)).admitted);
        QCOMPARE(claim(elsewhere, single, deviceKeyFor(2)).reason, inviteFull);
        // Once removed, the device cannot replay its old invitation either.
        QVERIFY(sharestore::revokeGuest(elsewhere, id, deviceKeyFor(1)));
        // The removal raised the share's revision past the invitation's, and this is reported
        // before the used-up place.
        QCOMPARE(claim(elsewhere, single, deviceKeyFor(1)).reason, noLongerValid);
    }
    ShareStoreFixture::closeConnection("elsewhere");
    QCOMPARE(sharestore::guestCount(f.db(), id), 0);
    // The use stays counted after a removal. This differs from dropGuestsWithout, which gives the
    // place back.
    QCOMPARE(f.value("SELECT used FROM share_invite").toInt(), 1);
}

void TestShareInvites::touchGuestNamesOnce()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    QVERIFY(claim(f.db(), invite(f.db(), id), deviceKeyFor(1)).admitted);
    // An old time that any refresh must exceed, so the test does not have to wait for the clock to
    // move on.
    QVERIFY(f.run("UPDATE share_guest SET last_seen=5"));
    // An empty name only renews the last sighting and leaves the guest unnamed, so a real name can
    // still be taken later.
    sharestore::touchGuest(f.db(), id, deviceKeyFor(1), QString());
    QCOMPARE(f.value("SELECT name FROM share_guest").toString(), QString());
    QVERIFY(f.value("SELECT last_seen FROM share_guest").toLongLong() > 5);
    sharestore::touchGuest(f.db(), id, deviceKeyFor(1), "Μαρία");
    // The first name given stays; the guest cannot change it afterwards by reporting another.
    sharestore::touchGuest(f.db(), id, deviceKeyFor(1), "Mallory");
    QCOMPARE(f.value("SELECT name FROM share_guest").toString(), QStringLiteral("Μαρία"));
    // A stored NULL name counts as none.
    QVERIFY(f.run("UPDATE share_guest SET name=NULL"));
    sharestore::touchGuest(f.db(), id, deviceKeyFor(1), "Ann");
    QCOMPARE(f.value("SELECT name FROM share_guest").toString(), QStringLiteral("Ann"));

    const QString before = f.dump();
    // A device that is no guest gets no row from being seen, and calls with an empty share id or
    // device key change nothing either.
    sharestore::touchGuest(f.db(), id, deviceKeyFor(2), "stranger");
    sharestore::touchGuest(f.db(), QString(), deviceKeyFor(1), "x");
    sharestore::touchGuest(f.db(), id, QString(), "x");
    QCOMPARE(f.dump(), before);
}

// "change" is run after the claim, "asGuest" chooses whether the device asked about is the one
// that claimed, and the last two columns are the expected answers. In the rows where the guest
// check fails, the radio is denied too.
void TestShareInvites::guestAndRadioChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("asGuest");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("radio");
    QTest::newRow("a guest of a library share with the radio") << "library" << "" << true << true << true;
    QTest::newRow("the radio switched off") << "library" << "UPDATE share SET allow_radio=0" << true << true << false;
    // Switches allow_radio on directly in the table, so the refusal must come from the share's
    // kind and not from the stored flag.
    QTest::newRow("an albums share, whatever allow_radio says")
        << "albums" << "UPDATE share SET allow_radio=1" << true << true << false;
    QTest::newRow("a folders share, whatever allow_radio says")
        << "folders" << "UPDATE share SET allow_radio=1" << true << true << false;
    QTest::newRow("revoked") << "library" << "UPDATE share SET revoked=1" << true << false << false;
    QTest::newRow("expired") << "library" << "UPDATE share SET expires=1" << true << false << false;
    QTest::newRow("no key") << "library" << "UPDATE share SET id_key=NULL" << true << false << false;
    QTest::newRow("not a guest") << "library" << "" << false << false << false;
}

void TestShareInvites::guestAndRadioChecks()
{
    QFETCH(QString, kind);
    QFETCH(QString, change);
    QFETCH(bool, asGuest);
    QFETCH(bool, guest);
    QFETCH(bool, radio);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", kind, true);
    const QString key = deviceKeyFor(1);
    // In the "not a guest" row another device claims, so the share does have a guest, only not the
    // one asked about. The claim has to come before the change, because a revoked, expired or
    // keyless share admits nobody.
    QVERIFY(claim(f.db(), invite(f.db(), id), asGuest ? key : deviceKeyFor(2)).admitted);
    if (!change.isEmpty())
        QVERIFY(f.run(change));
    QCOMPARE(sharestore::isGuest(f.db(), id, key), guest);
    QCOMPARE(sharestore::guestMayUseRadio(f.db(), id, key), radio);
    // Empty ids are answered with no in every row, also for a share whose guest would otherwise be
    // let through.
    QVERIFY(!sharestore::isGuest(f.db(), id, QString()));
    QVERIFY(!sharestore::isGuest(f.db(), QString(), key));
    QVERIFY(!sharestore::guestMayUseRadio(f.db(), id, QString()));
    QVERIFY(!sharestore::guestMayUseRadio(f.db(), QString(), key));
}

VELMORA_TEST_MAIN(TestShareInvites)
#include "tst_shareinvites.moc"
