// The store of device tokens: only digests are kept, a token finds its own record and key, the
// list survives a reload, and damaged entries are passed over.
#include "remote/server/devicetokens.h"
#include "common/settings.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

using namespace velmora;

namespace {

// The tests clear, fill and read this setting directly, so it must be the key DeviceTokens itself
// uses. With another key init() would clear nothing, and records from one test would show up in
// the counts of the next.
const QString storeKey = QStringLiteral("remote/tokensV2");

// 32 equal bytes, the one key length add() accepts. A different fill letter gives a different key,
// so each record can be told apart by the letter it was made with.
QByteArray phoneKey(char fill)
{
    return QByteArray(32, fill);
}

// The form a token takes in the store: a digest of 32 bytes written as 64 lower-case hex digits,
// whatever the length of the token that goes in.
QString hexDigest(const QByteArray &raw)
{
    return QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
}

// Builds one entry of the stored list by hand, in the shape DeviceTokens reads back: the digest as
// hex text, the key as Base64 text, and an empty share for a paired device. No length is checked
// here, so the damaged rows can pass a key of 31 or 33 bytes. The time is fixed so that a test can
// compare it exactly after loading.
QVariantMap storedEntry(const QString &hash, const QByteArray &pub, const QString &name = QStringLiteral("Phone"))
{
    return {{QStringLiteral("hash"), hash},
            {QStringLiteral("pub"), QString::fromLatin1(pub.toBase64())},
            {QStringLiteral("name"), name},
            {QStringLiteral("platform"), QStringLiteral("android")},
            {QStringLiteral("share"), QString()},
            {QStringLiteral("at"), qint64(1700000000)}};
}

// Gives the raw content of the settings file. sync() comes first because a value that was set may
// still be only in memory. If the file can't be opened the result is empty, which the caller must
// rule out before it takes a missing text as proof.
QByteArray settingsFileBytes()
{
    Settings settings;
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDeviceTokens : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so each one
    // starts without a stored list and can expect exact counts.
    void init() { Settings().remove(storeKey); }

    void addAndFind();
    void onlyTheDigestIsStored();
    void reloadKeepsEveryRecord();
    void clearForgetsEverything();
    void guestsAreForgottenByShare();
    void refusesAKeyOfTheWrongSize_data();
    void refusesAKeyOfTheWrongSize();
    void damagedEntriesArePassedOver_data();
    void damagedEntriesArePassedOver();
    void aSettingOfAnotherShape_data();
    void aSettingOfAnotherShape();
};

void TestDeviceTokens::addAndFind()
{
    DeviceTokens tokens;
    QCOMPARE(tokens.count(), 0);
    // Leaving out the share id makes this a paired device; the next call names a share and so
    // makes a guest.
    const QByteArray first = tokens.add(phoneKey('a'), QStringLiteral("Ann's phone"), QStringLiteral("android"));
    const QByteArray guest = tokens.add(phoneKey('b'), QStringLiteral("Ben"), QStringLiteral("ios"), QStringLiteral("share-1"));
    QCOMPARE(first.size(), 32);
    QCOMPARE(guest.size(), 32);
    QVERIFY(first != guest);
    QCOMPARE(tokens.count(), 2);
    // Only records without a share id count as paired: of the two here, one carries share-1, which
    // leaves 1.
    QCOMPARE(tokens.pairedCount(), 1);

    const auto found = tokens.find(first);
    QVERIFY(found.has_value());
    QCOMPARE(found->publicKey, phoneKey('a'));
    QCOMPARE(found->name, QStringLiteral("Ann's phone"));
    QCOMPARE(found->platform, QStringLiteral("android"));
    QVERIFY(found->shareId.isEmpty());
    QCOMPARE(found->tokenHash, hexDigest(first));
    // Only a lower bound can be checked, since add() takes no time from the caller and stamps the
    // record itself.
    QVERIFY(found->pairedAt > 1700000000);

    const auto foundGuest = tokens.find(guest);
    QVERIFY(foundGuest.has_value());
    QCOMPARE(foundGuest->publicKey, phoneKey('b'));
    QCOMPARE(foundGuest->shareId, QStringLiteral("share-1"));

    // A token that is near one, the digest in place of the token, or nothing: no record.
    QByteArray near = first;
    // Flips the lowest bit of the last byte, so the other 31 bytes still agree and a comparison
    // that ends early would be caught. Writing to the copy leaves first as it was, because
    // QByteArray detaches on change.
    near[31] = char(near.at(31) ^ 0x01);
    QVERIFY(!tokens.find(near).has_value());
    QVERIFY(!tokens.find(first.left(31)).has_value());
    // The raw digest has the length of a real token, but find() looks for the digest of what it is
    // given, and the digest of a digest matches no record. The hex text below is the value just as
    // it stands in the settings, and it fails in the same way.
    QVERIFY(!tokens.find(QByteArray::fromHex(hexDigest(first).toLatin1())).has_value());
    QVERIFY(!tokens.find(hexDigest(first).toLatin1()).has_value());
    QVERIFY(!tokens.find(QByteArray()).has_value());
}

void TestDeviceTokens::onlyTheDigestIsStored()
{
    // Declared outside the block so that the token outlives the store; the store is gone by the
    // time the file is read.
    QByteArray raw;
    {
        DeviceTokens tokens;
        raw = tokens.add(phoneKey('c'), QStringLiteral("Phone"), QStringLiteral("android"));
    }
    QVERIFY(!raw.isEmpty());
    const QByteArray onDisk = settingsFileBytes();
    // Must hold before the search below means anything: in an empty or unrelated file none of the
    // forms would be found, and the loop would pass without testing the store.
    QVERIFY(onDisk.contains("tokensV2"));
    // The setting holds the maps in Qt's binary form: look for the token's bytes in every
    // encoding a writer could have used.
    for (const QByteArray &form : {raw, raw.toHex(), raw.toBase64(),
                                   raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)})
        QVERIFY2(!onDisk.contains(form), form.toHex().constData());
    const QVariantList stored = Settings().value(storeKey).toList();
    QCOMPARE(stored.size(), 1);
    const QVariantMap entry = stored.first().toMap();
    QCOMPARE(entry.value(QStringLiteral("hash")).toString(), hexDigest(raw));
    QCOMPARE(QByteArray::fromBase64(entry.value(QStringLiteral("pub")).toString().toLatin1()), phoneKey('c'));
    // A missing key would read as empty text as well, so this shows that no share id is stored,
    // not that the key is present.
    QCOMPARE(entry.value(QStringLiteral("share")).toString(), QString());
    QVERIFY(entry.value(QStringLiteral("at")).toLongLong() > 0);
    QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("Phone"));
    QCOMPARE(entry.value(QStringLiteral("platform")).toString(), QStringLiteral("android"));
}

void TestDeviceTokens::reloadKeepsEveryRecord()
{
    QByteArray first;
    QByteArray second;
    {
        DeviceTokens tokens;
        first = tokens.add(phoneKey('d'), QStringLiteral("One"), QStringLiteral("android"));
        second = tokens.add(phoneKey('e'), QStringLiteral("Two"), QStringLiteral("ios"), QStringLiteral("s2"));
    }
    // A second store knows only what the settings hold, so whatever it finds has been through
    // writing and reading.
    DeviceTokens reloaded;
    QCOMPARE(reloaded.count(), 2);
    QCOMPARE(reloaded.pairedCount(), 1);
    QCOMPARE(reloaded.find(first)->publicKey, phoneKey('d'));
    QCOMPARE(reloaded.find(second)->publicKey, phoneKey('e'));
    QCOMPARE(reloaded.find(second)->shareId, QStringLiteral("s2"));
    // all() gives the records in the order they were added, and the reload keeps that order.
    const QList<DeviceToken> all = reloaded.all();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).name, QStringLiteral("One"));
    QCOMPARE(all.at(1).name, QStringLiteral("Two"));

    // A third added after the reload keeps the first two.
    const QByteArray third = reloaded.add(phoneKey('f'), QStringLiteral("Three"), QStringLiteral("android"));
    // Built while reloaded is still alive, so add() itself must have written the longer list; a
    // store that saved only when destroyed would show 2 here.
    DeviceTokens again;
    QCOMPARE(again.count(), 3);
    QVERIFY(again.find(first).has_value());
    QVERIFY(again.find(third).has_value());
}

// Follows one key through several records. A guest record is identified by key and share together,
// so the same phone can be paired and also be a guest of several shares. The count goes from 3 to
// 4 with the guest record for key p, to 3 after removeGuest() and to 2 after removeShare().
void TestDeviceTokens::guestsAreForgottenByShare()
{
    DeviceTokens tokens;
    const QByteArray paired = tokens.add(phoneKey('p'), QStringLiteral("Mine"), QStringLiteral("android"));
    const QByteArray first = tokens.add(phoneKey('g'), QStringLiteral("Guest"), QStringLiteral("ios"), QStringLiteral("s1"));
    // Claiming the same share again replaces the guest's token; another share keeps its own.
    const QByteArray again = tokens.add(phoneKey('g'), QStringLiteral("Guest"), QStringLiteral("ios"), QStringLiteral("s1"));
    const QByteArray other = tokens.add(phoneKey('g'), QStringLiteral("Guest"), QStringLiteral("ios"), QStringLiteral("s2"));
    // Four calls to add() leave three records: the second one for key g and share s1 took the
    // place of the first, whose token stops working at once.
    QCOMPARE(tokens.count(), 3);
    QVERIFY(!tokens.find(first).has_value());
    QVERIFY(tokens.find(again).has_value());

    // The same key paired with this computer is never a guest's record to forget.
    tokens.add(phoneKey('p'), QStringLiteral("Mine"), QStringLiteral("android"), QStringLiteral("s1"));
    // An empty share id is how a paired record is marked, so a plain comparison would match it
    // here. The empty id must remove nothing, and the same goes for removeShare() below.
    QCOMPARE(tokens.removeGuest(phoneKey('p'), QString()), 0);
    QCOMPARE(tokens.removeGuest(phoneKey('g'), QStringLiteral("s1")), 1);
    QVERIFY(!tokens.find(again).has_value());
    QVERIFY(tokens.find(other).has_value());
    // The one record left under s1 is the guest record of key p. The paired record with the same
    // key has no share and stays, as the reload confirms.
    QCOMPARE(tokens.removeShare(QStringLiteral("s1")), 1);
    QCOMPARE(tokens.removeShare(QString()), 0);
    DeviceTokens reloaded;
    QCOMPARE(reloaded.count(), 2);
    QVERIFY(reloaded.find(paired).has_value());
    QVERIFY(reloaded.find(other).has_value());
}

void TestDeviceTokens::clearForgetsEverything()
{
    QByteArray raw;
    {
        DeviceTokens tokens;
        raw = tokens.add(phoneKey('g'), QStringLiteral("One"), QStringLiteral("android"));
        (void)tokens.add(phoneKey('h'), QStringLiteral("Guest"), QStringLiteral("ios"), QStringLiteral("s"));
        tokens.clear();
        QCOMPARE(tokens.count(), 0);
        QCOMPARE(tokens.pairedCount(), 0);
        QVERIFY(!tokens.find(raw).has_value());
    }
    // clear() leaves an empty list under the key instead of removing the key, and the next two
    // checks rely on that difference.
    QVERIFY(Settings().contains(storeKey));
    QVERIFY(Settings().value(storeKey).toList().isEmpty());
    DeviceTokens reloaded;
    QCOMPARE(reloaded.count(), 0);
    QVERIFY(!reloaded.find(raw).has_value());
}

void TestDeviceTokens::refusesAKeyOfTheWrongSize_data()
{
    // One byte to either side of 32, nothing at all, and double the length, so neither a minimum
    // nor a maximum alone would be enough.
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("31 bytes") << QByteArray(31, 'k');
    QTest::newRow("33 bytes") << QByteArray(33, 'k');
    QTest::newRow("64 bytes") << QByteArray(64, 'k');
}

void TestDeviceTokens::refusesAKeyOfTheWrongSize()
{
    QFETCH(QByteArray, key);
    DeviceTokens tokens;
    // An empty token is how add() reports a refusal, so callers have to test for it before they
    // hand the token on.
    QVERIFY(tokens.add(key, QStringLiteral("Phone"), QStringLiteral("android")).isEmpty());
    QCOMPARE(tokens.count(), 0);
    // A fresh store is also empty: the refused key did not reach the settings either.
    QCOMPARE(DeviceTokens().count(), 0);
}

void TestDeviceTokens::damagedEntriesArePassedOver_data()
{
    QTest::addColumn<QVariant>("damaged");

    // Rows that keep this digest are damaged in one other place only. The test then looks up its
    // token, which would be found if such an entry were let in.
    const QString goodHash = hexDigest("another token");
    QVariantMap shortKey = storedEntry(goodHash, QByteArray(31, 'k'));
    QVariantMap longKey = storedEntry(goodHash, QByteArray(33, 'k'));
    QVariantMap garbageKey = storedEntry(goodHash, phoneKey('k'));
    // Qt's default decoding skips characters outside the alphabet instead of failing. Nine
    // characters would remain here, which make 6 bytes, so even a lenient reader ends up far from
    // a 32-byte key.
    garbageKey.insert(QStringLiteral("pub"), QStringLiteral("!!not base64!!"));
    QVariantMap noKey = storedEntry(goodHash, phoneKey('k'));
    noKey.remove(QStringLiteral("pub"));
    QVariantMap noHash = storedEntry(goodHash, phoneKey('k'));
    noHash.remove(QStringLiteral("hash"));

    QTest::newRow("key of 31 bytes") << QVariant(shortKey);
    QTest::newRow("key of 33 bytes") << QVariant(longKey);
    QTest::newRow("key not Base64") << QVariant(garbageKey);
    QTest::newRow("no key") << QVariant(noKey);
    QTest::newRow("no hash") << QVariant(noHash);
    QTest::newRow("hash of 63 digits") << QVariant(storedEntry(goodHash.left(63), phoneKey('k')));
    // Has the right length of 64, so counting the characters is not enough to refuse it.
    QTest::newRow("hash not hex") << QVariant(storedEntry(QString(64, QLatin1Char('z')), phoneKey('k')));
    QTest::newRow("not a map") << QVariant(QStringLiteral("hash=abc"));
    QTest::newRow("a number") << QVariant(42);
    QTest::newRow("an empty map") << QVariant(QVariantMap());
}

void TestDeviceTokens::damagedEntriesArePassedOver()
{
    QFETCH(QVariant, damaged);
    const QByteArray raw = "the kept phone's token, 32 byte.";
    // The literal is typed by hand; this keeps it at the size of a real token if its wording is
    // changed.
    QCOMPARE(raw.size(), 32);
    // The damaged entry sits between two good ones; the good ones still log in.
    const QVariantList stored = {storedEntry(hexDigest(raw), phoneKey('1'), QStringLiteral("Kept")), damaged,
                                 storedEntry(hexDigest("second"), phoneKey('2'), QStringLiteral("Also kept"))};
    Settings().setValue(storeKey, stored);

    DeviceTokens tokens;
    QCOMPARE(tokens.count(), 2);
    QCOMPARE(tokens.pairedCount(), 2);
    const auto found = tokens.find(raw);
    QVERIFY(found.has_value());
    QCOMPARE(found->publicKey, phoneKey('1'));
    QCOMPARE(found->name, QStringLiteral("Kept"));
    QCOMPARE(found->pairedAt, qint64(1700000000));
    // This token has only 6 bytes, so find() goes by the digest and does not ask for 32 bytes. A
    // length check added there would break this line.
    QVERIFY(tokens.find("second").has_value());
    QVERIFY(!tokens.find("another token").has_value());
}

void TestDeviceTokens::aSettingOfAnotherShape_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("a text") << QVariant(QStringLiteral("tokens"));
    QTest::newRow("a number") << QVariant(7);
    // The entry is good in itself and only the list around it is missing. The test looks up token
    // x to see that it is not taken as a record.
    QTest::newRow("one map, not in a list") << QVariant(storedEntry(hexDigest("x"), phoneKey('m')));
    // Qt can turn a list of texts into a list of variants, so this row may get past a check of the
    // outer shape and has to fail on its elements.
    QTest::newRow("a list of texts") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("bytes") << QVariant(QByteArray(300, '\xff'));
}

// A setting that is no usable list counts as no records, and it must not stop the next add() from
// writing a proper one.
void TestDeviceTokens::aSettingOfAnotherShape()
{
    QFETCH(QVariant, stored);
    Settings().setValue(storeKey, stored);
    DeviceTokens tokens;
    QCOMPARE(tokens.count(), 0);
    QVERIFY(!tokens.find("x").has_value());
    // The next pairing replaces it with a list that reads back.
    const QByteArray raw = tokens.add(phoneKey('n'), QStringLiteral("New"), QStringLiteral("android"));
    QVERIFY(!raw.isEmpty());
    DeviceTokens reloaded;
    QCOMPARE(reloaded.count(), 1);
    QVERIFY(reloaded.find(raw).has_value());
}

VELMORA_TEST_MAIN(TestDeviceTokens)
#include "tst_devicetokens.moc"
