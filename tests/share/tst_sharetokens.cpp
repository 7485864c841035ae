// Album tokens: one AES block under each share's key, what a guest may send back and what is
// refused (with the reason in the throttled warning), and the throttle itself.
#include "logcollector.h"
#include "sharestorefixture.h"
#include "testmain.h"

#include "share/sharestore.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>
#include <QtSql/QSqlQuery>

#include <cstring>

using namespace velmora;
using velmora::test::LogCollector;
using velmora::test::ShareStoreFixture;

namespace {

// Milliseconds that the refusal throttle reads through fakeClock. The cases only ever add to it,
// so a case can let a minute pass without waiting and the outcome doesn't depend on how fast the
// test runs.
qint64 fakeNowMs = 0;
qint64 fakeClock()
{
    return fakeNowMs;
}

// Each case starts a minute after the last, so that its refusal is logged.
void nextMinute()
{
    fakeNowMs += 61000;
}

// Builds the expected log line by the same shortening the store uses: an id of up to eight
// characters stands whole, a longer one is cut and gets an ellipsis. "abcdefgh" stays as it is,
// "abcdefghi" becomes "abcdefgh…".
QString warningFor(const QString &shareId, const QString &reason)
{
    const QString shown = shareId.size() <= 8 ? shareId : shareId.left(8) + QStringLiteral("…");
    return QStringLiteral("[share] refused album id for share %1: %2").arg(shown, reason);
}

QByteArray fromHex(const QString &token)
{
    return QByteArray::fromHex(token.toLatin1());
}

// A token of the share's key whose plaintext is the given id followed by the program's tag, which
// the test learns by opening a real token.
QString tokenWithId(ShareStoreFixture &f, const QString &shareId, const QString &realToken, qint64 id)
{
    const QByteArray key = sharestore::idKey(f.db(), shareId);
    const QByteArray sealed = fromHex(realToken);
    unsigned char plain[16];
    // The size test on sealed must come before aesBlock, which gets only a bare pointer and can't
    // know how many bytes lie behind it.
    if (key.size() != 16 || sealed.size() != 16 ||
        !sharestore::aesBlock(key, reinterpret_cast<const unsigned char *>(sealed.constData()), plain, false))
        return {};
    // Overwrites bytes 0 to 7 with the id in little-endian order and leaves bytes 8 to 15, the
    // tag, as the real token had them. The new token therefore passes the tag check and is judged
    // by its id alone. An id of -5, for instance, begins with the byte fb followed by seven ff.
    qToLittleEndian<qint64>(id, plain);
    unsigned char out[16];
    if (!sharestore::aesBlock(key, plain, out, true))
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), 16).toHex());
}

} // namespace

// QtTest calls init() before each test function and each data row, so every case has its own
// fixture and collector. The throttle's clock is shared by all of them and is set up once for the
// whole run.
class TestShareTokens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void aesBlockMatchesTheStandardVector();
    void tokensOpenOnlyInTheirShare();
    void refusals_data();
    void refusals();
    void albumTokenNeedsAKeyAndAnAlbum_data();
    void albumTokenNeedsAKeyAndAnAlbum();
    void throttleHoldsBackAMinute();
    void throttleKeepsSharesApart();
    void emptyShareIdIsRefusedQuietly();

private:
    // Replaced in init(), so a row that drops a table or spoils a key doesn't affect the rows
    // after it.
    std::unique_ptr<ShareStoreFixture> m_f;
    std::unique_ptr<LogCollector> m_log;
};

void TestShareTokens::initTestCase()
{
    fakeNowMs = 1'800'000'000'000;
    sharestore::setRefusalClock(fakeClock);
}

void TestShareTokens::cleanupTestCase()
{
    // The clock is a setting of the store and not of this object, so it is taken out again when
    // the cases are done.
    sharestore::setRefusalClock(nullptr);
}

void TestShareTokens::init()
{
    nextMinute();
    // Destroys the old collector before the next one is built. Assignment alone would build the
    // new one first and run the old one's destructor last, while both share what the static
    // lines() and count() read.
    m_log.reset();
    m_log = std::make_unique<LogCollector>();
    m_f = std::make_unique<ShareStoreFixture>();
    QVERIFY(m_f->isValid());
}

void TestShareTokens::aesBlockMatchesTheStandardVector()
{
    // The AES-128 example of FIPS 197. A known result shows that the block is plain AES;
    // encrypting and decrypting alone would also succeed with a cipher that is merely consistent
    // with itself.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    unsigned char out[16];
    QVERIFY(sharestore::aesBlock(key, reinterpret_cast<const unsigned char *>(plain.constData()), out, true));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    unsigned char back[16];
    QVERIFY(sharestore::aesBlock(key, out, back, false));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), 16), plain);
    // Only the first 16 bytes of a longer key count; a short key is refused.
    QVERIFY(sharestore::aesBlock(key + "extra", reinterpret_cast<const unsigned char *>(plain.constData()), back, true));
    // back was overwritten by the second encryption, so being equal to out shows that the five
    // extra key bytes changed nothing.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), 16), QByteArray(reinterpret_cast<const char *>(out), 16));
    QVERIFY(!sharestore::aesBlock(key.left(15), reinterpret_cast<const unsigned char *>(plain.constData()), out, true));
}

void TestShareTokens::tokensOpenOnlyInTheirShare()
{
    ShareStoreFixture &f = *m_f;
    f.addAlbum("@1/Jazz/Blue Train");
    // A row id that doesn't fit in 32 bits: cut to an int, 1LL << 40 would be 0. Opening this
    // album's token below proves that all 64 bits survive the round trip.
    const qint64 late = f.addAlbum("@1/Rock/Late", 1LL << 40);
    const QString library = sharestore::createAlbumShare(f.db(), "all", "library", false);
    const QString albums = sharestore::createAlbumShare(f.db(), "two", "albums", false);
    // Only the "albums" share needs a list. The "library" share opens both albums without one.
    QVERIFY(sharestore::setAlbums(f.db(), albums, {"@1/Jazz/Blue Train", "@1/Rock/Late"}));
    QVERIFY(late == 1LL << 40);

    const QRegularExpression shape("^[0-9a-f]{32}$");
    for (const QString &dir : {QStringLiteral("@1/Jazz/Blue Train"), QStringLiteral("@1/Rock/Late")}) {
        const QString inLibrary = sharestore::albumToken(f.db(), library, dir);
        const QString inAlbums = sharestore::albumToken(f.db(), albums, dir);
        QVERIFY2(shape.match(inLibrary).hasMatch(), qPrintable(inLibrary));
        QVERIFY2(shape.match(inAlbums).hasMatch(), qPrintable(inAlbums));
        // The same album is another token in every share, and the same token every time.
        QVERIFY(inLibrary != inAlbums);
        QCOMPARE(sharestore::albumToken(f.db(), library, dir), inLibrary);
        QCOMPARE(sharestore::albumDirForToken(f.db(), library, inLibrary), dir);
        QCOMPARE(sharestore::albumDirForToken(f.db(), albums, inAlbums), dir);
        // Upper-case digits name the same album.
        QCOMPARE(sharestore::albumDirForToken(f.db(), albums, inAlbums.toUpper()), dir);
    }
    // Has to stand before the refused lookup below, which may log a line of its own. Up to here
    // every token was opened by its own share, so no warning may exist.
    QCOMPARE(LogCollector::lines("[share] refused"), QStringList());
    // Taken out of the albums share, the album still opens in the whole-library share.
    const QString blueInAlbums = sharestore::albumToken(f.db(), albums, "@1/Jazz/Blue Train");
    QVERIFY(sharestore::setAlbums(f.db(), albums, {"@1/Rock/Late"}));
    // The token was made while the album was still listed. Its key and tag are still right, so the
    // empty answer shows that membership is looked up when a token is opened and isn't fixed when
    // it is made.
    QCOMPARE(sharestore::albumDirForToken(f.db(), albums, blueInAlbums), QString());
    QCOMPARE(sharestore::albumDirForToken(f.db(), library, sharestore::albumToken(f.db(), library, "@1/Jazz/Blue Train")),
             QStringLiteral("@1/Jazz/Blue Train"));
}

void TestShareTokens::refusals_data()
{
    // change is SQL run after the real token was made, with :albums standing for the share's id;
    // tokenKind picks how refusals() alters the token; reason is the exact end of the expected
    // warning.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("31 characters") << "" << "short" << "not 32 chars (31)";
    QTest::newRow("33 characters") << "" << "long" << "not 32 chars (33)";
    // The digits have to be checked before decoding. QByteArray::fromHex skips characters that are
    // not hex digits, and 31 digits with one blank would still decode to 16 bytes. These three
    // rows keep the length at 32 so that the length check can't be what refuses them.
    QTest::newRow("a g among the digits") << "" << "g" << "not hex";
    QTest::newRow("a blank among the digits") << "" << "blank" << "not hex";
    QTest::newRow("a Greek letter among the digits") << "" << "greek" << "not hex";
    // Another key decrypts the block to unrelated bytes, so the tag is what tells a foreign or
    // invented token from a real one.
    QTest::newRow("a token of another share") << "" << "other" << "tag mismatch";
    QTest::newRow("a made-up token") << "" << "zeros" << "tag mismatch";
    QTest::newRow("revoked share") << "UPDATE share SET revoked=1 WHERE id=:albums" << "good" << "share not live";
    // Five seconds in the past by SQLite's own clock. Expiry is tested against real time;
    // fakeNowMs drives only the throttle.
    QTest::newRow("expired share") << "UPDATE share SET expires=strftime('%s','now')-5 WHERE id=:albums" << "good"
                                   << "share not live";
    QTest::newRow("no such share") << "DELETE FROM share WHERE id=:albums" << "good" << "share not live";
    QTest::newRow("a key of 15 bytes") << "UPDATE share SET id_key=zeroblob(15) WHERE id=:albums" << "good"
                                       << "id_key is not 16 bytes";
    QTest::newRow("no key") << "UPDATE share SET id_key=NULL WHERE id=:albums" << "good" << "id_key is not 16 bytes";
    // Both this row and the next carry a correct tag, made by tokenWithId(), since a token with a
    // wrong tag would be refused before its id is looked at.
    QTest::newRow("album id 0") << "" << "id0" << "id out of range";
    QTest::newRow("album id with the sign bit") << "" << "negative" << "id out of range";
    QTest::newRow("album taken out of the share") << "DELETE FROM share_album WHERE share_id=:albums" << "good"
                                                  << "not in library or not in share";
    QTest::newRow("album gone from the library") << "DELETE FROM albums" << "good" << "not in library or not in share";
    QTest::newRow("a well-formed id of no album") << "" << "id999" << "not in library or not in share";
    // A failing query gives its own reason with SQLite's message, so a broken database doesn't
    // look like an album that is merely missing.
    QTest::newRow("the lookup fails") << "DROP TABLE share_album" << "good" << "lookup failed: no such table: share_album";
}

void TestShareTokens::refusals()
{
    QFETCH(QString, change);
    QFETCH(QString, tokenKind);
    QFETCH(QString, reason);
    ShareStoreFixture &f = *m_f;
    f.addAlbum("@1/A");
    const QString albums = sharestore::createAlbumShare(f.db(), "mine", "albums", false);
    const QString other = sharestore::createAlbumShare(f.db(), "theirs", "albums", false);
    QVERIFY(sharestore::setAlbums(f.db(), albums, {"@1/A"}));
    // The album is in both shares, so the "other" token can't be refused for want of membership,
    // only because it was made under the wrong key.
    QVERIFY(sharestore::setAlbums(f.db(), other, {"@1/A"}));
    // Made before change runs, because a share whose key is gone or has the wrong length can't
    // make a token any more.
    const QString good = sharestore::albumToken(f.db(), albums, "@1/A");
    QCOMPARE(good.size(), 32);

    QString token = good;
    if (tokenKind == "short")
        token.chop(1);
    else if (tokenKind == "long")
        token += '0';
    else if (tokenKind == "g")
        token[7] = 'g';
    else if (tokenKind == "blank")
        token[0] = ' ';
    else if (tokenKind == "greek")
        token[31] = QChar(0x03b1);
    else if (tokenKind == "other")
        token = sharestore::albumToken(f.db(), other, "@1/A");
    else if (tokenKind == "zeros")
        token = QString(32, '0');
    else if (tokenKind == "id0")
        token = tokenWithId(f, albums, good, 0);
    else if (tokenKind == "negative")
        token = tokenWithId(f, albums, good, -5);
    else if (tokenKind == "id999")
        token = tokenWithId(f, albums, good, 999);
    // Also catches tokenWithId() failing: its empty string would otherwise be refused for its
    // length and hide the real cause.
    QCOMPARE(token.size(), tokenKind == "short" ? 31 : tokenKind == "long" ? 33 : 32);
    if (!change.isEmpty()) {
        QSqlQuery q(f.db());
        QVERIFY(q.prepare(change));
        // Some statements, such as DROP TABLE share_album, have no placeholder, and there is
        // nothing to bind the id to.
        if (change.contains(":albums"))
            q.bindValue(":albums", albums);
        QVERIFY(q.exec());
    }
    const QString before = f.dump();
    QCOMPARE(sharestore::albumDirForToken(f.db(), albums, token), QString());
    // Compares the whole list, so a second warning for the same refusal fails as well.
    QCOMPARE(LogCollector::lines("[share] refused"), QStringList{warningFor(albums, reason)});
    // Refusing a token must leave the database as it was.
    QCOMPARE(f.dump(), before);
}

void TestShareTokens::albumTokenNeedsAKeyAndAnAlbum_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("made");
    QTest::newRow("an album of the library") << "" << "@1/A" << true;
    // Making a token asks neither whether the album is in the share nor whether the share is live.
    // Both are settled in albumDirForToken(), as the refusals show.
    QTest::newRow("an album outside an albums share still gets one") << "" << "@1/B" << true;
    QTest::newRow("a revoked share still encodes") << "UPDATE share SET revoked=1" << "@1/A" << true;
    QTest::newRow("no folder") << "" << "" << false;
    QTest::newRow("a folder that is no album") << "" << "@1/Nowhere" << false;
    QTest::newRow("album row id 0") << "" << "@1/Zero" << false;
    QTest::newRow("a negative album row id") << "" << "@1/Negative" << false;
    QTest::newRow("a share without key") << "UPDATE share SET id_key=NULL" << "@1/A" << false;
    // Stricter than aesBlock(), which takes the first 16 bytes of a longer key: a stored key must
    // be exactly 16 bytes long.
    QTest::newRow("a key of 17 bytes") << "UPDATE share SET id_key=zeroblob(17)" << "@1/A" << false;
    QTest::newRow("no albums table") << "DROP TABLE albums" << "@1/A" << false;
}

void TestShareTokens::albumTokenNeedsAKeyAndAnAlbum()
{
    QFETCH(QString, change);
    QFETCH(QString, dir);
    QFETCH(bool, made);
    ShareStoreFixture &f = *m_f;
    f.addAlbum("@1/A");
    f.addAlbum("@1/B");
    // Written by hand to get row ids of 0 and below. Such ids are refused when a token is opened,
    // so no token may be made for them either.
    QVERIFY(f.run("INSERT INTO albums(id, dir) VALUES(0, '@1/Zero'), (-3, '@1/Negative')"));
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    // Zero and Negative are listed in the share, which leaves their row ids as the only ground for
    // getting no token. "@1/B" is left out on purpose for its own row.
    QVERIFY(sharestore::setAlbums(f.db(), id, {"@1/A", "@1/Zero", "@1/Negative"}));
    if (!change.isEmpty())
        QVERIFY(f.run(change));
    const QString token = sharestore::albumToken(f.db(), id, dir);
    QCOMPARE(token.size(), made ? 32 : 0);
    // Filters on "[share]" alone, so any line of the store counts: failing to make a token is
    // silent, unlike failing to open one.
    QCOMPARE(LogCollector::lines("[share]"), QStringList());
}

void TestShareTokens::throttleHoldsBackAMinute()
{
    // A random id has no entry in the throttle yet, so the first call is sure to be logged.
    const QString id = sharestore::randomId();
    // Calls fall at seconds 0 to 9. The first is logged, the other nine are held back and counted,
    // and the clock stands at 10 s afterwards.
    for (int i = 0; i < 10; ++i) {
        sharestore::logRefusal(id, QStringLiteral("reason %1").arg(i));
        fakeNowMs += 1000;
    }
    QCOMPARE(LogCollector::lines("[share] refused"), QStringList{warningFor(id, "reason 0")});
    fakeNowMs += 50000; // 60 s after the first
    // Exactly 60 s after the logged line is already late enough. This line reports the nine held
    // back; the next call, at the same moment, is held and becomes the +1 of "third".
    sharestore::logRefusal(id, "after the minute");
    sharestore::logRefusal(id, "held back again");
    QCOMPARE(LogCollector::lines("[share] refused"),
             QStringList({warningFor(id, "reason 0"), warningFor(id, "after the minute") +
                                                          " (+9 suppressed in the last minute)"}));
    // The count starts again after a logged line.
    fakeNowMs += 60000;
    sharestore::logRefusal(id, "third");
    QCOMPARE(LogCollector::lines("[share] refused").last(), warningFor(id, "third") + " (+1 suppressed in the last minute)");
    fakeNowMs += 60000;
    sharestore::logRefusal(id, "fourth");
    // Nothing was held back since "third", so the line carries no count at all.
    QCOMPARE(LogCollector::lines("[share] refused").last(), warningFor(id, "fourth"));
}

void TestShareTokens::throttleKeepsSharesApart()
{
    // Short ids stand whole, long ones by their first eight characters.
    sharestore::logRefusal("abc", "one");
    sharestore::logRefusal("abcdefgh", "two");
    // Shown with the same eight characters as the id before it, yet logged at once: the throttle
    // goes by the whole id, not by the shortened text.
    sharestore::logRefusal("abcdefghi", "three");
    sharestore::logRefusal("abc", "held");
    QCOMPARE(LogCollector::lines("[share] refused"),
             QStringList({"[share] refused album id for share abc: one", "[share] refused album id for share abcdefgh: two",
                          "[share] refused album id for share abcdefgh…: three"}));
    // A share id of ten thousand characters costs one short line.
    sharestore::logRefusal(QString(10000, 'f'), "huge");
    QCOMPARE(LogCollector::lines("[share] refused").last(), QStringLiteral("[share] refused album id for share ffffffff…: huge"));

    // Past 256 shares the map starts again: the first share logs at once.
    LogCollector::clear();
    const QString first = sharestore::randomId();
    sharestore::logRefusal(first, "first");
    for (int i = 0; i < 300; ++i)
        sharestore::logRefusal(QStringLiteral("many-%1").arg(i), "filler");
    // The clock hasn't moved since the first call, so this line can appear only because the 300
    // ids in between made the map drop its entries.
    sharestore::logRefusal(first, "again");
    // With an empty reason the text is the common beginning of both lines, so it matches "first"
    // and "again" alike.
    QCOMPARE(LogCollector::count(warningFor(first, "")), 2);
    QCOMPARE(LogCollector::lines(first.left(8)).last(), warningFor(first, "again"));
}

void TestShareTokens::emptyShareIdIsRefusedQuietly()
{
    ShareStoreFixture &f = *m_f;
    f.addAlbum("@1/A");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QString token = sharestore::albumToken(f.db(), id, "@1/A");
    QCOMPARE(sharestore::albumDirForToken(f.db(), QString(), token), QString());
    QCOMPARE(sharestore::albumToken(f.db(), QString(), "@1/A"), QString());
    QVERIFY(sharestore::idKey(f.db(), QString()).isEmpty());
    // Checked before the long id is tried, since that one does log. An empty share id is turned
    // away without a line, whichever function it is given to.
    QCOMPARE(LogCollector::lines("[share]"), QStringList());
    // A share id of ten thousand characters is simply no live share.
    QCOMPARE(sharestore::albumDirForToken(f.db(), QString(10000, 'a'), token), QString());
    QCOMPARE(LogCollector::lines("[share] refused"), QStringList{"[share] refused album id for share aaaaaaaa…: share not live"});
}

VELMORA_TEST_MAIN(TestShareTokens)
#include "tst_sharetokens.moc"
