// The guest gate's levels for every message type, command verb and query, what each kind of
// session may then use, and the egress guard over messages to a guest.
#include "remote/server/guestgate.h"
#include "testmain.h"

#include <QtCore/QJsonDocument>

using namespace velmora;

// Lets a level be a column of the test data. The macro has to stand outside any namespace, hence
// the full name.
Q_DECLARE_METATYPE(velmora::GuestLevel)

namespace {

// Says which of the gate's three lookups a name goes to. The same word can have a level in one and
// none in another: art is InShare as a message type but Unknown as a query.
enum class Kind { Type, Command, Query };

// The server's rule: the gate is asked only for a guest; a paired device is never refused.
bool refused(bool isGuest, GuestLevel level, bool lending, bool inShare, bool radioAllowed)
{
    // A paired device is settled by the first operand, so its lending, share and radio values are
    // never looked at.
    return isGuest && !guestLevelAllows(level, lending, inShare, radioAllowed);
}

// Sends the name to the lookup for its kind. Query leaves the switch by break and is answered by
// the last line, so every path returns a value.
GuestLevel levelOf(Kind kind, const QString &name)
{
    switch (kind) {
    case Kind::Type:
        return guestLevelForType(name);
    case Kind::Command:
        return guestLevelForCommand(name);
    case Kind::Query:
        break;
    }
    return guestLevelForQuery(name);
}

// Who may use a request, one letter per session ('y' let through, 'n' refused), in this order:
// a paired device; a guest with lending off (in a share, radio allowed); a guest with lending on
// but no share named; a guest in a share; a guest in a share that allows the radio.
const char *const openToAll = "ynyyy";
// Needs lending and a named share, so the third session is refused; the radio setting makes no
// difference between the last two.
const char *const shareOnly = "ynnyy";
// Needs everything shareOnly needs and the radio flag as well, so only the last guest gets
// through.
const char *const radioShareOnly = "ynnny";
// Used for Never and for Unknown alike: the two levels differ in name, not in what a guest may do.
const char *const pairedOnly = "ynnnn";

} // namespace

// Stands after the unnamed namespace is closed, because the macro specialises a Qt template and
// can't do that inside it.
Q_DECLARE_METATYPE(Kind)

class TestGuestGate : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void levelNames();
    void egress_data();
    void egress();
};

void TestGuestGate::levels_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<GuestLevel>("level");
    QTest::addColumn<QString>("who");

    // Adds one row with the level a name must have and the sessions that may use it.
    const auto row = [](Kind kind, const char *name, GuestLevel level, const char *who) {
        // The prefix keeps row names apart where one word is used for two kinds, as in "type art"
        // and "q art".
        const char *group = kind == Kind::Type ? "type" : kind == Kind::Command ? "cmd" : "q";
        QTest::addRow("%s %s", group, name) << kind << QString::fromLatin1(name) << level << QString::fromLatin1(who);
    };

    row(Kind::Type, "hello", GuestLevel::Open, openToAll);
    row(Kind::Type, "auth", GuestLevel::Open, openToAll);
    // Open covers only the envelope. The verb or query inside has a level of its own, so a guest
    // may send a cmd message and still be refused each of the verbs listed below.
    row(Kind::Type, "cmd", GuestLevel::Open, openToAll);
    row(Kind::Type, "q", GuestLevel::Open, openToAll);
    row(Kind::Type, "art", GuestLevel::InShare, shareOnly);
    row(Kind::Type, "pair", GuestLevel::Never, pairedOnly);
    row(Kind::Type, "face", GuestLevel::Never, pairedOnly);
    row(Kind::Type, "viz-sub", GuestLevel::Never, pairedOnly);
    row(Kind::Type, "ps", GuestLevel::Never, pairedOnly);
    row(Kind::Type, "report", GuestLevel::Never, pairedOnly);

    const char *const commands[] = {
        "play", "pause", "resume", "stop", "seek", "next", "prev", "playPause", "setDevice", "listDevices",
        "playPlaylist", "playDirs", "afterEnd", "createPlaylist", "deletePlaylist", "addToPlaylist",
        "removeFromPlaylist", "undoRemoveFromPlaylist", "startRadio", "stopRadio", "setVersionStar",
        "measureVersions", "switchVersion", "compareStart", "comparePress", "comparePlayAgain", "compareSong",
        "compareLevel", "compareStop", "blindStart", "blindBegin", "blindPress", "blindAnswer", "blindMore",
        "blindStop",
    };
    // Breaks the build if a verb is added or lost without a change to the number. It also catches
    // a forgotten comma, which would join two neighbouring texts into one and leave 34.
    static_assert(std::size(commands) == 35);
    for (const char *verb : commands)
        row(Kind::Command, verb, GuestLevel::Never, pairedOnly);

    for (const char *query : {"albums", "artists", "genres", "tracks", "search"})
        row(Kind::Query, query, GuestLevel::InShare, shareOnly);
    // The one name here that depends on the radio flag: a guest in a share without it is refused.
    row(Kind::Query, "radio", GuestLevel::InShareFlag, radioShareOnly);
    const char *const paired[] = {
        "find", "playlists", "playlist", "versions", "performances", "work", "workAlbums", "albumWorks",
        "composerWorks", "related", "worksPerformances", "fileFormat", "crate", "crates", "alignVersion",
    };
    static_assert(std::size(paired) == 15);
    for (const char *query : paired)
        row(Kind::Query, query, GuestLevel::Never, pairedOnly);

    // What the gate does not name is Unknown and no guest's: a new verb is closed until it is
    // given a level, and names are not folded or parsed.
    row(Kind::Type, "welcome", GuestLevel::Unknown, pairedOnly);
    // Differs from the open type hello only in its first letter, and is closed all the same.
    row(Kind::Type, "Hello", GuestLevel::Unknown, pairedOnly);
    row(Kind::Type, "q:albums", GuestLevel::Unknown, pairedOnly);
    row(Kind::Type, "", GuestLevel::Unknown, pairedOnly);
    row(Kind::Command, "Play", GuestLevel::Unknown, pairedOnly);
    row(Kind::Command, "play ", GuestLevel::Unknown, pairedOnly);
    row(Kind::Query, "Albums", GuestLevel::Unknown, pairedOnly);
    row(Kind::Query, "albumTiles", GuestLevel::Unknown, pairedOnly);
    // A known message type, but the lookup for queries doesn't take names from the other lists.
    row(Kind::Query, "art", GuestLevel::Unknown, pairedOnly);
}

void TestGuestGate::levels()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(GuestLevel, level);
    QFETCH(QString, who);

    // The sessions below are judged by the level the gate returned, not by the expected one, so
    // lookup and decision are tested together as the server would use them.
    const GuestLevel found = levelOf(kind, name);
    // Compared as names so that a failure prints readable levels.
    QCOMPARE(guestLevelName(found), guestLevelName(level));

    struct Session
    {
        const char *what;
        bool isGuest;
        bool lending;
        bool inShare;
        bool radio;
    };
    // The order must match the letters in openToAll and the other patterns, since the letters are
    // matched to sessions by position alone.
    const Session sessions[] = {
        {"paired device", false, false, false, false},
        {"guest, lending off", true, false, true, true},
        {"guest, no share", true, true, false, false},
        {"guest in a share", true, true, true, false},
        {"guest in a share with the radio", true, true, true, true},
    };
    // Checked before the loop, because who.size() also bounds the index into sessions: a longer
    // pattern would read past the end.
    QCOMPARE(who.size(), qsizetype(std::size(sessions)));
    for (qsizetype i = 0; i < who.size(); ++i) {
        const Session &s = sessions[i];
        // For radio, the fourth session has lending and a share but no radio flag, so it is
        // refused and its letter in ynnny is n. The fifth has the flag and matches y.
        const bool letThrough = !refused(s.isGuest, found, s.lending, s.inShare, s.radio);
        QVERIFY2(letThrough == (who.at(i) == QLatin1Char('y')), s.what);
    }
    // A paired device is let through even in a build with lending: the gate judges guests only.
    QVERIFY(!refused(false, found, true, false, false));
}

void TestGuestGate::levelNames()
{
    QCOMPARE(guestLevelName(GuestLevel::Unknown), QStringLiteral("Unknown"));
    QCOMPARE(guestLevelName(GuestLevel::Open), QStringLiteral("Open"));
    QCOMPARE(guestLevelName(GuestLevel::InShare), QStringLiteral("InShare"));
    QCOMPARE(guestLevelName(GuestLevel::InShareFlag), QStringLiteral("InShareFlag"));
    QCOMPARE(guestLevelName(GuestLevel::Never), QStringLiteral("Never"));
    // A value that is none of the named levels reads as Unknown, and the next line shows it is
    // refused even with lending, share and radio all on.
    QCOMPARE(guestLevelName(GuestLevel(7)), QStringLiteral("Unknown"));
    QVERIFY(!guestLevelAllows(GuestLevel(7), true, true, true));
}

void TestGuestGate::egress_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("offending"); // the key path the reason names; empty when it may go

    // 32 hex digits in both cases, since the check on dir must accept either. Rows shorten or
    // extend it to miss the rule by one character.
    const QByteArray hex32 = "0123456789abcdef0123456789ABCDEF";
    QTest::newRow("a clean album record passes")
        << QByteArray(R"({"t":"r","id":7,"items":[{"id":12,"title":"Kind of Blue","artist":"Miles Davis",)"
                      R"("year":1959,"dir":")" + hex32 + R"(","art":"a/12","tracks":[1,2,3],"genre":null,"x":true}]})")
        << QString();
    // Only the first character of a text counts, so titles and names may contain a slash or a
    // tilde later on.
    QTest::newRow("texts may hold a slash or tilde after the start")
        << QByteArray(R"({"t":"r","title":"AC/DC ~ Live","items":["a/b","x~"]})") << QString();
    // Keys are not searched for the listed words: paths, openers and direction contain path, open
    // and dir and still pass.
    QTest::newRow("keys that only contain a listed word pass")
        << QByteArray(R"({"t":"r","paths":1,"filename":"x","openers":[],"direction":"up"})") << QString();

    for (const char *key : {"path", "file", "folder", "srcDir", "ownDir", "boxPath", "openAs", "open"}) {
        QTest::addRow("key %s at the top", key)
            << QByteArray(R"({"t":"r",")") + key + R"(":"x"})" << QString::fromLatin1(key);
    }
    // For these keys the name alone decides. The value false could give nothing away and is
    // refused too.
    QTest::newRow("key with a harmless value is still refused")
        << QByteArray(R"({"t":"r","open":false})") << QStringLiteral("open");
    QTest::newRow("nested object")
        << QByteArray(R"({"t":"r","album":{"id":1,"where":{"file":"a.flac"}}})") << QStringLiteral("album.where.file");
    // Shows how a place is written: a dot before a key and an index from 0 in brackets, so
    // items[1].folder is in the second element.
    QTest::newRow("object inside an array")
        << QByteArray(R"({"t":"r","items":[{"id":1},{"id":2,"folder":"Music"}]})") << QStringLiteral("items[1].folder");
    QTest::newRow("array inside an array")
        << QByteArray(R"({"t":"r","rows":[[1,2],[{"srcDir":"x"}]]})") << QStringLiteral("rows[1][0].srcDir");

    // Unlike the keys above, dir may be sent, but only as a text of exactly 32 hex digits.
    QTest::newRow("dir of 32 hex digits passes")
        << QByteArray(R"({"t":"r","items":[{"dir":")" + hex32 + R"("}]})") << QString();
    QTest::newRow("dir of 31 hex digits")
        << QByteArray(R"({"t":"r","items":[{"dir":")" + hex32.left(31) + R"("}]})") << QStringLiteral("items[0].dir");
    QTest::newRow("dir of 33 hex digits")
        << QByteArray(R"({"t":"r","items":[{"dir":")" + hex32 + R"(0"}]})") << QStringLiteral("items[0].dir");
    QTest::newRow("dir of 32 characters, not all hex")
        << QByteArray(R"({"t":"r","dir":")" + hex32.left(31) + R"(g"})") << QStringLiteral("dir");
    QTest::newRow("dir as a path")
        << QByteArray(R"({"t":"r","dir":"/home/ann/Music/Blue"})") << QStringLiteral("dir");
    // All its digits would pass as hex, but it is a number and not a text.
    QTest::newRow("dir as a number") << QByteArray(R"({"t":"r","dir":12345})") << QStringLiteral("dir");
    // Named as dir and not dir.k: the object itself is refused as a value of dir.
    QTest::newRow("dir as an object") << QByteArray(R"({"t":"r","dir":{"k":1}})") << QStringLiteral("dir");

    QTest::newRow("slash text in a nested value")
        << QByteArray(R"({"t":"r","album":{"note":"/home/ann/Music"}})") << QStringLiteral("album.note");
    // An array element has no key, so its index ends the path.
    QTest::newRow("tilde text as an array element")
        << QByteArray(R"({"t":"r","items":["fine","~/Music/x.flac"]})") << QStringLiteral("items[1]");
    QTest::newRow("a lone tilde") << QByteArray(R"({"t":"r","cover":"~"})") << QStringLiteral("cover");
    QTest::newRow("slash text deep in arrays")
        << QByteArray(R"({"t":"r","a":[[["ok","/etc/passwd"]]]})") << QStringLiteral("a[0][0][1]");
    // The key itself is judged by the same start rule as a text, although its value is harmless,
    // and it appears in the path unchanged.
    QTest::newRow("a path as a key") << QByteArray(R"({"t":"r","m":{"/home/ann":1}})") << QStringLiteral("m./home/ann");
}

void TestGuestGate::egress()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, offending);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // JSON with a mistake in it would give an empty object, in which no fault can be found, so a
    // row that expects none would pass without testing anything.
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), json.constData());
    const QString fault = guestEgressFault(document.object());
    // An empty expectation means the message may go; the guard then gives an empty reason, and any
    // text it does return is printed.
    if (offending.isEmpty()) {
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    } else {
        QVERIFY2(!fault.isEmpty(), json.constData());
        // The reason names the whole key path, not a part of it.
        const bool named = fault.startsWith(offending + QLatin1Char(' '))
                           || fault.contains(QStringLiteral("key ") + offending + QLatin1Char(' '));
        // The space after the path marks its end. Without it an expected dir would also match a
        // reason that names dir.k or a longer key.
        QVERIFY2(named, qPrintable(fault));
    }
}

VELMORA_TEST_MAIN(TestGuestGate)
#include "tst_guestgate.moc"
