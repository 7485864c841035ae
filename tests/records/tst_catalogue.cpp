// The publisher's catalogue: what is refused and why, which base is chosen, the signature under the
// built-in keys, the serial that only grows, version texts, and the bounded fetch.
#include "cataloguefixture.h"
#include "records/catalogue.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <functional>

using namespace velmora;

namespace {

// The name parse tests ask for. It is compared exactly, so a document built for them has to carry
// it too; deeplyNested() and the "no bases" row spell it out as a literal and have to be changed
// along with this one.
const QString kName = QStringLiteral("catalog.json");
// Two different folds that are both well formed, 12 lowercase hex digits each, so a row using them
// tests the choice between folds and not the check of their form.
const QString kFold = QString(12, QLatin1Char('a'));
const QString kOtherFold = QString(12, QLatin1Char('b'));

// An entry that parseCatalogue accepts for schema 11, the schema the tests ask for. Rows spoil one
// member at a time, so a refusal can come only from that member. It has no "fold" and no "ready":
// both are optional, and tests add them where they matter.
QJsonObject goodBase(const QString &url = QStringLiteral("https://records.example/db-1.zst"))
{
    return QJsonObject{{"schema", 11},
                       {"epoch", "0123456789ab"},
                       {"version", 42},
                       {"distill", "20260307-101500"},
                       {"url", url},
                       {"sha256", QString(64, QLatin1Char('1'))},
                       {"bytes", 1000},
                       {"plain_sha256", QString(64, QLatin1Char('2'))},
                       {"plain_bytes", 5000}};
}

// Works on its own copy, so goodBase() results and shared entries such as `other` stay as they
// were. Passing QJsonValue::Undefined takes the member out, which is how a missing member is told
// apart from one that is present but null.
QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

// The serial is a QJsonValue and not an integer so that rows can pass the string "7" or 1.5 as
// well. Compact form matters to padded(), which relies on the last byte being the closing brace.
QByteArray catalogue(const QJsonArray &bases, const QJsonValue &serial = 7, const QString &name = kName)
{
    QJsonObject root{{"name", name}, {"serial", serial}, {"published", "2026-03-07"}, {"bases", bases}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// An ignored member brings the document to exactly `size` bytes.
QByteArray padded(qint64 size)
{
    QByteArray doc = catalogue({goodBase()});
    const QByteArray head = ",\"pad\":\"";
    // The closing brace is cut off and the tail adds two bytes, so the net cost besides the 8
    // bytes of head is one. For a document of d bytes: (d - 1) + 8 + room + 2 = d + 9 + room,
    // which equals size when room is size - d - 9. The size asked for has to be at least d + 9.
    const qint64 room = size - doc.size() - head.size() - 1;
    doc.chop(1);
    return doc + head + QByteArray(room, ' ') + "\"}";
}

// Well-formed apart from its depth: the brackets balance and the name and serial are good, so only
// the nesting can be the ground for calling it unreadable.
QByteArray deeplyNested(int depth)
{
    return "{\"name\":\"catalog.json\",\"serial\":1,\"bases\":[],\"x\":" + QByteArray(depth, '[')
           + QByteArray(depth, ']') + "}";
}

// A file that can't be opened reads as empty. Callers notice through the size or signature checks
// that follow, not here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One answer on the loopback interface for each connection: the reply bytes written as soon as the
// request's head is read (empty: the server says nothing and holds the connection).
class LoopbackServer : public QObject
{
public:
    QByteArray reply;
    bool closeAfterReply = true;
    // Gathers the head over as many reads as it takes, since it may arrive in pieces. It is not
    // cleared between connections, so each test makes its own server for the one request it looks
    // at.
    QByteArray lastRequest;

    // No port is given, so the system picks a free one and test runs don't collide. url() reads
    // that port, so it is only meaningful after start() has succeeded.
    bool start() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    LoopbackServer()
    {
        // The server lives in the test's own thread. It can accept and answer only while the code
        // under test is processing events there, which is what the fetch does while it waits.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A socket from nextPendingConnection() belongs to the QTcpServer at first. Here
                // it is handed to this object and lives as long as it does.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    // The blank line ends the request head; before it there may be only part of
                    // the head. An empty reply returns here too, leaving the connection open,
                    // which is what fetchFailsOrStops() needs.
                    if (!lastRequest.contains("\r\n\r\n") || reply.isEmpty())
                        return;
                    socket->write(reply);
                    socket->flush();
                    // For a reply without Content-Length the close is the only mark of where the
                    // body ends. disconnectFromHost() first lets pending bytes go out, so the
                    // reply isn't cut short.
                    if (closeAfterReply)
                        socket->disconnectFromHost();
                });
            }
        });
    }

private:
    QTcpServer m_server;
};

} // namespace

// Each X_data() slot fills the table that Qt Test then feeds row by row to the slot X(), so the
// two names have to match. The numbers the tests compare are the program's result codes: from
// parseCatalogue 0 is a chosen base, 1 a refused document, 2 a rollback and 3 no base that fits;
// from fetchLimited 0 is a whole body, 1 a failure, 2 over the limit and 4 stopped.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void parse_data();
    void parse();
    void chosenBaseCarriesEveryField();
    void storedFormKeepsWhatTheDownloadNeeds();
    void downloadAddresses_data();
    void downloadAddresses();
    void catalogueName_data();
    void catalogueName();
    void versions_data();
    void versions();
    void signatures_data();
    void signatures();
    void builtInKeysTrustOnlyThePublisher();
    void standInPublisherWritesWhatTheProgramAccepts();
    void rememberedSerialOnlyGrows();
    void fetchLimited_data();
    void fetchLimited();
    void fetchFailsOrStops();
};

// Qt Test calls this before every test function and again before each data row. The remembered
// serial is stored as "mb/catalogSerial", inside the group removed here, so no test starts with a
// serial left by another; rememberedSerialOnlyGrows() counts on starting from 0.
void TestCatalogue::init()
{
    Settings().remove(QStringLiteral("mb"));
}

void TestCatalogue::parse_data()
{
    // The type of each value streamed into a row has to match its column exactly. That is why the
    // rows write qint64(0) and QByteArray(...) in full, while a plain literal is taken as a
    // QString and fits the text columns.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("remembered");
    QTest::addColumn<QString>("wantFold");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("chosenUrl");

    const QString a = QStringLiteral("https://records.example/a.zst");
    const QString b = QStringLiteral("https://records.example/b.zst");
    // Wrong in two ways on purpose: another schema and an address that would be refused. It shows
    // that the address is judged only for an entry that is chosen.
    const QJsonObject other = with(goodBase(QStringLiteral("ftp://elsewhere/x")), "schema", 10);

    QTest::newRow("a sound catalogue gives its base") << catalogue({goodBase(a)}) << qint64(0) << QString() << 0
                                                      << QString() << a;
    // 1048576 is 1024 * 1024, so the limit itself is allowed. Together with the next row it pins
    // the comparison to "larger than" and not "at least".
    QTest::newRow("exactly 1 MiB is read") << padded(1048576) << qint64(0) << QString() << 0 << QString()
                                           << goodBase().value("url").toString();
    QTest::newRow("one byte over 1 MiB is refused unread")
        << padded(1048577) << qint64(0) << QString() << 1 << "catalog larger than 1 MiB" << QString();
    QTest::newRow("not JSON") << QByteArray("serial: 7") << qint64(0) << QString() << 1
                              << "catalog is not a JSON object" << QString();
    // Valid JSON, yet refused with the same message as text that isn't JSON at all: the root has
    // to be an object.
    QTest::newRow("a JSON array") << QByteArray("[1,2]") << qint64(0) << QString() << 1
                                  << "catalog is not a JSON object" << QString();
    // Excessive depth is reported as unreadable JSON, with no message of its own. Qt's JSON parser
    // gives up long before 10,000 levels.
    QTest::newRow("JSON nested 10,000 deep") << deeplyNested(10000) << qint64(0) << QString() << 1
                                             << "catalog is not a JSON object" << QString();
    QTest::newRow("a name differing in letter case")
        << catalogue({goodBase()}, 7, QStringLiteral("Catalog.json")) << qint64(0) << QString() << 1
        << "catalog says it is «Catalog.json», asked for «catalog.json»" << QString();
    // The name comes from the document and ends up in a message, so its length is bounded: 50
    // letters go in, 40 come out. The name asked for is shown as it is.
    QTest::newRow("a long wrong name is cut to 40 characters")
        << catalogue({goodBase()}, 7, QString(50, QLatin1Char('n'))) << qint64(0) << QString() << 1
        << QStringLiteral("catalog says it is «%1», asked for «catalog.json»").arg(QString(40, QLatin1Char('n')))
        << QString();
    QTest::newRow("serial written as a string") << catalogue({goodBase()}, "7") << qint64(0) << QString() << 1
                                                << "catalog serial missing or out of range" << QString();
    // A fraction is refused and not cut down to 1, which would otherwise be a valid serial.
    QTest::newRow("serial 1.5") << catalogue({goodBase()}, 1.5) << qint64(0) << QString() << 1
                                << "catalog serial missing or out of range" << QString();
    QTest::newRow("serial 0") << catalogue({goodBase()}, 0) << qint64(0) << QString() << 1
                              << "catalog serial missing or out of range" << QString();
    // Up to 2^53 a double holds every integer exactly, so serials in this range survive any JSON
    // reader.
    QTest::newRow("serial 2^53 is the highest") << catalogue({goodBase(a)}, qint64(9007199254740992LL)) << qint64(0)
                                                << QString() << 0 << QString() << a;
    // Read through a double, 9007199254740993 would round to 9007199254740992 and pass as the
    // highest serial. The row holds only if the number is read as an integer or the range test
    // allows for that rounding.
    QTest::newRow("serial 2^53 + 1") << catalogue({goodBase()}, qint64(9007199254740993LL)) << qint64(0) << QString()
                                     << 1 << "catalog serial missing or out of range" << QString();
    // Equal is accepted, so fetching an unchanged catalogue again is no error. Only a lower serial
    // counts as a rollback.
    QTest::newRow("serial equal to the remembered one") << catalogue({goodBase(a)}, 7) << qint64(7) << QString() << 0
                                                        << QString() << a;
    // The one case with result 2. A caller can therefore tell an old but well-formed catalogue
    // from a broken one, which gives 1.
    QTest::newRow("serial below the remembered one: rollback")
        << catalogue({goodBase()}, 6) << qint64(7) << QString() << 2 << "catalog serial 6 is older than 7 already seen"
        << QString();
    QTest::newRow("no bases") << QByteArray(R"({"name":"catalog.json","serial":1})") << qint64(0) << QString() << 1
                              << "catalog has no bases[]" << QString();
    QJsonArray nine;
    for (int i = 0; i < 9; ++i)
        nine.append(goodBase());
    // The count is judged before any entry is chosen; otherwise the first entry, which is good,
    // would have been taken with result 0.
    QTest::newRow("9 bases, the first perfect") << catalogue(nine) << qint64(0) << QString() << 1
                                                << "catalog lists 9 bases, more than 8" << QString();
    QJsonArray eight;
    for (int i = 0; i < 8; ++i)
        eight.append(goodBase(a));
    QTest::newRow("8 bases") << catalogue(eight) << qint64(0) << QString() << 0 << QString() << a;
    QTest::newRow("an entry that is not an object") << catalogue({3, goodBase()}) << qint64(0) << QString() << 1
                                                    << "a catalog entry is not an object" << QString();
    // An entry whose schema can't be read refuses the whole document and isn't passed over like
    // one with another schema, even though a good entry follows.
    QTest::newRow("a schema written as a string before the chosen entry")
        << catalogue({with(goodBase(), "schema", "11"), goodBase()}) << qint64(0) << QString() << 1
        << "a catalog entry has no valid schema" << QString();
    // The reverse of the row before: the same kinds of broken entry do no harm once a base has
    // been chosen, because the search ends there. The order of the entries therefore carries
    // meaning.
    QTest::newRow("entries after the chosen one are not looked at")
        << catalogue({goodBase(a), 3, with(goodBase(), "schema", "11")}) << qint64(0) << QString() << 0 << QString()
        << a;
    QTest::newRow("another schema's broken address does not matter")
        << catalogue({other, goodBase(a)}) << qint64(0) << QString() << 0 << QString() << a;
    // The first entry that matches is final. If it is broken there is no falling back to a later
    // one, so the result is 1 and not address a.
    QTest::newRow("the chosen entry's broken address refuses all, the later good one unseen")
        << catalogue({with(goodBase(), "url", "ftp://records.example/x"), goodBase(a)}) << qint64(0) << QString() << 1
        << "catalog url is not https" << QString();
    // With a fold wanted, an entry naming a different one is skipped, but an entry naming none
    // counts as a match. Base b is chosen here for having no fold at all.
    QTest::newRow("fold choice: other rules passed over, an entry without fold chosen")
        << catalogue({with(goodBase(a), "fold", kOtherFold), goodBase(b)}) << qint64(0) << kFold << 0 << QString()
        << b;
    QTest::newRow("fold choice: the wanted rules chosen")
        << catalogue({with(goodBase(a), "fold", kOtherFold), with(goodBase(b), "fold", kFold)}) << qint64(0) << kFold
        << 0 << QString() << b;
    // Nothing is malformed here, so the result is 3 and not 1, and the message names the fold that
    // was wanted. Without a wanted fold the same result has the shorter text "no base for schema
    // 11".
    QTest::newRow("fold choice: only other rules")
        << catalogue({with(goodBase(a), "fold", kOtherFold)}) << qint64(0) << kFold << 3
        << QStringLiteral("no base for schema 11 built with text rules %1").arg(kFold) << QString();
    // The same two entries as in the first fold row, but with an empty wanted fold: the fold no
    // longer decides anything and the first entry wins, a instead of b.
    QTest::newRow("fold choice: no wanted fold takes the first well-formed one")
        << catalogue({with(goodBase(a), "fold", kOtherFold), goodBase(b)}) << qint64(0) << QString() << 0 << QString()
        << a;
    // The form of the fold is checked even when no fold is wanted, and only lowercase hex digits
    // will do.
    QTest::newRow("a fold in upper-case hex") << catalogue({with(goodBase(), "fold", "ABCDEF012345")}) << qint64(0)
                                              << QString() << 1 << "catalog fold is not 12 hex digits" << QString();
    // Being optional means the member may be absent. Once it is there it has to be a valid string,
    // so null isn't read as "no fold".
    QTest::newRow("a null fold counts as present") << catalogue({with(goodBase(), "fold", QJsonValue::Null)})
                                                   << qint64(0) << QString() << 1
                                                   << "catalog fold is not 12 hex digits" << QString();
    QTest::newRow("no base of the schema") << catalogue({other}) << qint64(0) << QString() << 3
                                           << "no base for schema 11" << QString();
    QTest::newRow("ready not hex") << catalogue({with(goodBase(), "ready", "ready")}) << qint64(0) << QString() << 1
                                   << "catalog ready is not 12 hex digits" << QString();
    QTest::newRow("epoch missing") << catalogue({with(goodBase(), "epoch", QJsonValue::Undefined)}) << qint64(0)
                                   << QString() << 1 << "catalog epoch is not 12 hex digits" << QString();
    // 0 and 100000 are the nearest values outside 1..99999, so these two rows fix both ends of the
    // range.
    QTest::newRow("version 0") << catalogue({with(goodBase(), "version", 0)}) << qint64(0) << QString() << 1
                               << "catalog version outside 1..99999" << QString();
    QTest::newRow("version 100000") << catalogue({with(goodBase(), "version", 100000)}) << qint64(0) << QString() << 1
                                    << "catalog version outside 1..99999" << QString();
    QTest::newRow("version written as a string") << catalogue({with(goodBase(), "version", "42")}) << qint64(0)
                                                 << QString() << 1 << "catalog version outside 1..99999" << QString();
    QTest::newRow("distill with hyphens in the day") << catalogue({with(goodBase(), "distill", "2026-03-07-101500")})
                                                     << qint64(0) << QString() << 1
                                                     << "catalog distill is not YYYYMMDD-HHMMSS" << QString();
    QTest::newRow("plain http to another host")
        << catalogue({with(goodBase(), "url", "http://records.example/db.zst")}) << qint64(0) << QString() << 1
        << "catalog url is not https" << QString();
    // The prefix is 24 characters long, so this address has 24 + 2030 = 2054. Being too long
    // shares its message with having the wrong scheme.
    QTest::newRow("an address over 2048 characters")
        << catalogue({with(goodBase(), "url", "https://records.example/" + QString(2030, QLatin1Char('x')))})
        << qint64(0) << QString() << 1 << "catalog url is not https" << QString();
    QTest::newRow("plain http to the loopback interface")
        << catalogue({with(goodBase(), "url", "http://127.0.0.1:8123/db.zst")}) << qint64(0) << QString() << 0
        << QString() << "http://127.0.0.1:8123/db.zst";
    // Only plain_sha256 is spoilt while sha256 stays good, so the row fails if just the first of
    // the two digests is checked.
    QTest::newRow("a digest in upper case")
        << catalogue({with(goodBase(), "plain_sha256", QString(64, QLatin1Char('A')))}) << qint64(0) << QString() << 1
        << "catalog checksums are not 64 lowercase hex digits" << QString();
    QTest::newRow("bytes written as a string") << catalogue({with(goodBase(), "bytes", "1000")}) << qint64(0)
                                               << QString() << 1 << "catalog sizes missing or out of range"
                                               << QString();
    // 2^40 is 1099511627776; this is one more.
    QTest::newRow("plain_bytes over 2^40")
        << catalogue({with(goodBase(), "plain_bytes", qint64(1099511627777LL))}) << qint64(0) << QString() << 1
        << "catalog sizes missing or out of range" << QString();
}

void TestCatalogue::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, remembered);
    QFETCH(QString, wantFold);
    QFETCH(int, result);
    QFETCH(QString, error);
    QFETCH(QString, chosenUrl);

    mb::CatalogBase base;
    // Marker values that no catalogue yields. They show afterwards which outputs parseCatalogue
    // wrote and which it left alone.
    base.url = QStringLiteral("untouched");
    qint64 serial = -1;
    QString text = QStringLiteral("untouched");
    QCOMPARE(mb::parseCatalogue(bytes, kName, 11, remembered, &base, &serial, &text, wantFold), result);
    if (result == 0) {
        QCOMPARE(base.url, chosenUrl);
        // Success doesn't clear the error text, so a caller must go by the result and not by
        // whether the text is empty.
        QCOMPARE(text, QStringLiteral("untouched"));
        QVERIFY(serial >= remembered && serial >= 1);
    } else {
        QCOMPARE(text, error);
        QCOMPARE(base.url, QStringLiteral("untouched"));
        // With result 3 the catalogue itself is sound, so its serial is handed out although no
        // base is; the rows with that result all use the default serial 7. With results 1 and 2
        // the serial stays untouched, so a refused document can't raise what is remembered.
        if (result == 3)
            QCOMPARE(serial, qint64(7));
        else
            QCOMPARE(serial, qint64(-1));
    }
}

void TestCatalogue::chosenBaseCarriesEveryField()
{
    const QJsonObject entry = with(with(goodBase(), "fold", kFold), "ready", "fedcba987654");
    mb::CatalogBase base;
    qint64 serial = 0;
    // Serial 12 differs from the default 7 and from the starting 0, so it can only come from the
    // document. The error pointer is null, which parseCatalogue has to allow.
    QCOMPARE(mb::parseCatalogue(catalogue({entry}, 12), kName, 11, 0, &base, &serial, nullptr, kFold), 0);
    QCOMPARE(serial, qint64(12));
    QCOMPARE(base.schema, 11);
    QCOMPARE(base.epoch, QStringLiteral("0123456789ab"));
    QCOMPARE(base.version, qint64(42));
    QCOMPARE(base.distill, QStringLiteral("20260307-101500"));
    QCOMPARE(base.url, QStringLiteral("https://records.example/db-1.zst"));
    QCOMPARE(base.sha256, QString(64, QLatin1Char('1')));
    QCOMPARE(base.bytes, qint64(1000));
    QCOMPARE(base.plain_sha256, QString(64, QLatin1Char('2')));
    QCOMPARE(base.plain_bytes, qint64(5000));
    QCOMPARE(base.fold, kFold);
    QCOMPARE(base.ready, QStringLiteral("fedcba987654"));
}

void TestCatalogue::storedFormKeepsWhatTheDownloadNeeds()
{
    mb::CatalogBase base;
    QVERIFY(base.isEmpty());
    // The last three arguments are left to their defaults: no serial or error is asked for, and no
    // fold is wanted. base.fold is still filled from the entry, which gives the check on "fold"
    // below its meaning.
    QVERIFY(mb::parseCatalogue(catalogue({with(goodBase(), "fold", kFold)}), kName, 11, 0, &base) == 0);
    // 2^32 is 4294967296, so a size squeezed through a 32-bit integer on its way to JSON text and
    // back would come out different.
    base.plain_bytes = 6795575296; // past 32 bits
    const QJsonObject stored = base.toJson();
    // The fold serves to choose a base and isn't stored, though it is set in `base`. "ready" is
    // missing for another reason: it is empty here, and once it has a value it is stored, as the
    // end of this test shows.
    QVERIFY(!stored.contains("fold"));
    QVERIFY(!stored.contains("ready"));
    const QByteArray compact = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    const mb::CatalogBase back = mb::CatalogBase::fromJson(QJsonDocument::fromJson(compact).object());
    QCOMPARE(back.schema, base.schema);
    QCOMPARE(back.epoch, base.epoch);
    QCOMPARE(back.version, base.version);
    QCOMPARE(back.distill, base.distill);
    QCOMPARE(back.url, base.url);
    QCOMPARE(back.sha256, base.sha256);
    QCOMPARE(back.bytes, base.bytes);
    QCOMPARE(back.plain_sha256, base.plain_sha256);
    QCOMPARE(back.plain_bytes, qint64(6795575296));
    QVERIFY(back.fold.isEmpty());

    base.ready = QStringLiteral("fedcba987654");
    QCOMPARE(mb::CatalogBase::fromJson(base.toJson()).ready, base.ready);
    // An empty object reads back as an empty base, so a stored value that is absent comes out as
    // "nothing there" and not as a base with odd fields.
    QVERIFY(mb::CatalogBase::fromJson(QJsonObject()).isEmpty());
}

void TestCatalogue::downloadAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://records.example/db.zst" << true;
    QTest::newRow("https with a port") << "https://records.example:8443/db.zst" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1/db.zst" << true;
    QTest::newRow("http to 127.0.0.1 with a port") << "http://127.0.0.1:40123/db.zst" << true;
    QTest::newRow("http to localhost") << "http://localhost:40123/db.zst" << true;
    QTest::newRow("http to ::1") << "http://[::1]:40123/db.zst" << true;
    QTest::newRow("http to another loopback address") << "http://127.0.0.2/db.zst" << false;
    QTest::newRow("http to a named host") << "http://records.example/db.zst" << false;
    // The host has to match as a whole. A test for how it begins would let this one through over
    // plain http.
    QTest::newRow("http to a host that begins like localhost") << "http://localhost.records.example/db.zst" << false;
    QTest::newRow("https without a host") << "https:///db.zst" << false;
    QTest::newRow("ftp") << "ftp://records.example/db.zst" << false;
    QTest::newRow("file") << "file:///tmp/db.zst" << false;
    QTest::newRow("no scheme") << "records.example/db.zst" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("2048 characters") << "https://records.example/" + QString(2048 - 24, QLatin1Char('x')) << true;
    QTest::newRow("2049 characters") << "https://records.example/" + QString(2049 - 24, QLatin1Char('x')) << false;
}

void TestCatalogue::downloadAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(mb::isAllowedDownloadUrl(url), allowed);
}

void TestCatalogue::catalogueName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("last segment") << "https://records.example/velmora/catalog.json" << "catalog.json";
    QTest::newRow("decoded") << "https://records.example/a/my%20catalog.json" << "my catalog.json";
    QTest::newRow("query not part of it") << "https://records.example/a/catalog.json?x=1" << "catalog.json";
    // With no last segment the name is empty, and no error is reported. A caller has to be ready
    // for an empty name.
    QTest::newRow("ends in a slash") << "https://records.example/a/" << "";
    QTest::newRow("no path") << "https://records.example" << "";
}

void TestCatalogue::catalogueName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(mb::catalogNameFromUrl(url), name);
}

void TestCatalogue::versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("1.10 above 1.9") << "1.10" << "1.9" << 1;
    QTest::newRow("2.0 equals 2.0.0") << "2.0" << "2.0.0" << 0;
    QTest::newRow("a release candidate below its release") << "2.0-rc.1" << "2.0" << -1;
    QTest::newRow("a release above its beta") << "2.0" << "2.0-beta.3" << 1;
    // Of a suffix only its presence counts: it puts the version below the same version without
    // one. Its kind and number aren't compared, so beta.1 and rc.3 come out equal.
    QTest::newRow("pre-release suffixes compare equal") << "1.2-beta.1" << "1.2-rc.3" << 0;
    // In this row and the next four, 0 means that one side isn't a version, not that the two are
    // equal. Had 0.0.0 been read as a version, the result against 1.0 would be -1; for "3" it
    // would be 1. Callers that need to tell the cases apart have isProgramVersion.
    QTest::newRow("0.0.0 is no version") << "0.0.0" << "1.0" << 0;
    QTest::newRow("one part is no version") << "3" << "1.0" << 0;
    QTest::newRow("five parts are no version") << "1.2.3.4.5" << "1.0" << 0;
    QTest::newRow("a gamma suffix is no version") << "2.0-gamma.1" << "1.0" << 0;
    // 15 characters and 26 blanks make 41. Read with its blanks trimmed, it would stand above 1.0
    // and give 1.
    QTest::newRow("41 characters are no version") << "1.2.3.4-alpha.1" + QString(26, QLatin1Char(' ')) << "1.0" << 0;
    QTest::newRow("lower third part") << "0.9.5" << "0.9.6" << -1;
    QTest::newRow("four parts") << "1.2.3.4" << "1.2.3" << 1;
}

void TestCatalogue::versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(mb::compareVersions(a, b), order);
    // Swapping the sides has to flip the sign. This also covers text that is no version on the
    // right-hand side, where the result has to stay 0.
    QCOMPARE(mb::compareVersions(b, a), -order);
    // These checks don't depend on the row. They fix that a suffix needs its number, and that the
    // number may have more than one digit.
    QVERIFY(mb::isProgramVersion(QStringLiteral("1.2.3-rc.10")));
    QVERIFY(!mb::isProgramVersion(QStringLiteral("1.2.3-rc")));
    QVERIFY(!mb::isProgramVersion(QStringLiteral("１.２"))); // digits other than ASCII
}

void TestCatalogue::signatures_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("result");
    QTest::newRow("signed by the key") << "none" << 0;
    QTest::newRow("signature of 63 bytes") << "sig63" << 1;
    QTest::newRow("signature of 65 bytes") << "sig65" << 1;
    QTest::newRow("empty signature") << "sig0" << 1;
    QTest::newRow("one byte of the catalogue changed") << "body" << 1;
    // The JSON means the same with a trailing blank, but the signature covers bytes. The catalogue
    // has to be verified exactly as it was received, not after being parsed and written again.
    QTest::newRow("a blank added to the catalogue") << "blank" << 1;
    QTest::newRow("signed by another key") << "otherkey" << 1;
    // One matching key anywhere in the list is enough, so a first key that doesn't match mustn't
    // end the search. This is what allows two built-in keys side by side.
    QTest::newRow("the second key of the list verifies") << "second" << 0;
    QTest::newRow("a key of 31 bytes") << "shortkey" << 1;
    QTest::newRow("no keys") << "nokeys" << 1;
}

void TestCatalogue::signatures()
{
    QFETCH(QString, change);
    QFETCH(int, result);
    QTemporaryDir dir;
    const test::CatalogueKey key = test::makeCatalogueKey(dir.path());
    const test::CatalogueKey other = test::makeCatalogueKey(dir.path(), QStringLiteral("other"));
    QCOMPARE(key.publicKey.size(), 32);
    QCOMPARE(other.publicKey.size(), 32);
    const QString path = dir.path() + QStringLiteral("/catalog.json");
    QVERIFY(test::writeCatalogue(key, path, {QStringLiteral("--name"), kName}));
    QByteArray body = readFile(path);
    QByteArray sig = readFile(path + QStringLiteral(".sig"));
    // Checked before anything is changed, because the sig63 and sig65 rows are named for the
    // lengths they get from 64. It also catches a signature file that couldn't be read.
    QCOMPARE(sig.size(), 64);
    QList<QByteArray> keys{key.publicKey};

    // "none" has no branch: the signed body, its signature and its key go on as they are. A name
    // in the table that has no branch here would behave the same way, so a new row needs a new
    // branch.
    if (change == "sig63")
        sig.chop(1);
    else if (change == "sig65")
        sig.append('\0');
    else if (change == "sig0")
        sig.clear();
    else if (change == "body")
        body[body.size() / 2] = body.at(body.size() / 2) ^ 0x01;
    else if (change == "blank")
        body.append(' ');
    else if (change == "otherkey")
        keys = {other.publicKey};
    else if (change == "second")
        keys = {other.publicKey, key.publicKey};
    else if (change == "shortkey")
        keys = {key.publicKey.left(31)};
    else if (change == "nokeys")
        keys.clear();

    QCOMPARE(mb::verifyCatalogueSignature(body, sig, keys), result);
}

void TestCatalogue::builtInKeysTrustOnlyThePublisher()
{
    QTemporaryDir dir;
    const test::CatalogueKey key = test::makeCatalogueKey(dir.path());
    const QString path = dir.path() + QStringLiteral("/catalog.json");
    QVERIFY(test::writeCatalogue(key, path, {QStringLiteral("--name"), kName}));
    const QByteArray body = readFile(path);
    const QByteArray sig = readFile(path + QStringLiteral(".sig"));

    const QList<QByteArray> builtIn = mb::builtInCatalogKeys();
    QCOMPARE(builtIn.size(), 2);
    // An Ed25519 public key has 32 bytes. The two have to differ as well, or the second would add
    // nothing.
    QCOMPARE(builtIn.at(0).size(), 32);
    QCOMPARE(builtIn.at(1).size(), 32);
    QVERIFY(builtIn.at(0) != builtIn.at(1));
    // Both load as Ed25519 keys: a signature of someone else's key is refused, not unusable.
    QCOMPARE(mb::verifyCatalogueSignature(body, sig, builtIn), 1);
#if VELMORA_DEVELOPER_SWITCHES
    // The added key joins the built-in ones and doesn't replace them, hence three. The same body
    // and signature refused just above are now accepted, so the key list alone made the
    // difference.
    mb::addTrustedCatalogKeyTest(key.publicKey);
    QCOMPARE(mb::builtInCatalogKeys().size(), 3);
    QCOMPARE(mb::verifyCatalogueSignature(body, sig, mb::builtInCatalogKeys()), 0);
    // An empty key takes the added one away again. The list outlives this test function, so
    // without this later tests in the same process would go on trusting the key.
    mb::addTrustedCatalogKeyTest(QByteArray());
    QCOMPARE(mb::verifyCatalogueSignature(body, sig, mb::builtInCatalogKeys()), 1);
#endif
}

void TestCatalogue::standInPublisherWritesWhatTheProgramAccepts()
{
    QTemporaryDir dir;
    const test::CatalogueKey key = test::makeCatalogueKey(dir.path());
    const QString packed = dir.path() + QStringLiteral("/db.zst");
    const QString plain = dir.path() + QStringLiteral("/db.db");
    {
        // The inner block closes both files, and so writes them out in full, before writeCatalogue
        // reads them for their sizes and digests. "packed bytes" is 12 bytes long.
        QFile p(packed), q(plain);
        QVERIFY(p.open(QIODevice::WriteOnly) && p.write("packed bytes") == 12);
        QVERIFY(q.open(QIODevice::WriteOnly) && q.write(QByteArray(3000, 'x')) == 3000);
    }
    const QString path = dir.path() + QStringLiteral("/velmora-catalog.json");
    // The first base has schema 10 and an ftp address, so the parser has to pass over it to reach
    // the second. That one gives no sizes or digests; the publisher works them out from file= and
    // plain=. Nothing is downloaded, so the address needs no server.
    QVERIFY(test::writeCatalogue(
        key, path,
        {QStringLiteral("--name"), QStringLiteral("velmora-catalog.json"), QStringLiteral("--serial"),
         QStringLiteral("31"), QStringLiteral("--base"),
         QStringLiteral("schema=10,epoch=aaaaaaaaaaaa,version=1,distill=20250101-000000,url=ftp://old"),
         QStringLiteral("--base"),
         QStringLiteral("schema=11,epoch=0123456789ab,version=9,distill=20260307-101500,"
                        "url=http://127.0.0.1:9/db.zst,file=%1,plain=%2,fold=%3")
             .arg(packed, plain, kFold)}));
    const QByteArray body = readFile(path);
    QCOMPARE(mb::verifyCatalogueSignature(body, readFile(path + QStringLiteral(".sig")), {key.publicKey}), 0);
    mb::CatalogBase base;
    qint64 serial = 0;
    QString error;
    // The expected name is taken from an address, as it would be for a fetched catalogue. This
    // ties catalogNameFromUrl to the name the publisher wrote into the document.
    QCOMPARE(mb::parseCatalogue(body, mb::catalogNameFromUrl(QStringLiteral("http://127.0.0.1:9/velmora-catalog.json")),
                                11, 0, &base, &serial, &error, kFold),
             0);
    QCOMPARE(serial, qint64(31));
    QCOMPARE(base.bytes, qint64(12));
    QCOMPARE(base.sha256, QString::fromLatin1(QCryptographicHash::hash("packed bytes", QCryptographicHash::Sha256).toHex()));
    QCOMPARE(base.plain_bytes, qint64(3000));
    QCOMPARE(base.plain_sha256,
             QString::fromLatin1(QCryptographicHash::hash(QByteArray(3000, 'x'), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(base.version, qint64(9));

    // Exactly 1 MiB as the publisher pads it is still read.
    QVERIFY(test::writeCatalogue(key, path, {QStringLiteral("--name"), kName, QStringLiteral("--pad"),
                                             QStringLiteral("1048576"), QStringLiteral("--base"),
                                             QStringLiteral("schema=11,epoch=0123456789ab,version=9,"
                                                            "distill=20260307-101500,url=https://r.example/x,"
                                                            "file=%1,plain=%2")
                                                 .arg(packed, plain)}));
    const QByteArray big = readFile(path);
    QCOMPARE(big.size(), 1048576);
    // The second writeCatalogue used the same path, so the signature has to be read again; the
    // earlier one covers other bytes.
    QCOMPARE(mb::verifyCatalogueSignature(big, readFile(path + QStringLiteral(".sig")), {key.publicKey}), 0);
    // With every output left out only the verdict is returned, which is enough to show that the
    // size limit was kept.
    QCOMPARE(mb::parseCatalogue(big, kName, 11, 0), 0);
}

void TestCatalogue::rememberedSerialOnlyGrows()
{
    QCOMPARE(mb::rememberedCatalogSerial(), qint64(0));
    mb::noteCatalogSerial(5);
    QCOMPARE(mb::rememberedCatalogSerial(), qint64(5));
    // A lower serial is ignored without an error, so noting an old one can't open the way for a
    // rollback.
    mb::noteCatalogSerial(3);
    QCOMPARE(mb::rememberedCatalogSerial(), qint64(5));
    mb::noteCatalogSerial(9007199254740992LL);
    // Reads the setting directly to show that the value is stored under this key and in full:
    // 2^53, the highest serial parseCatalogue accepts, is far beyond 32 bits.
    QCOMPARE(Settings().value(QStringLiteral("mb/catalogSerial")).toLongLong(), qint64(9007199254740992LL));
    // A catalogue served again from before is refused against what is remembered.
    QString error;
    QCOMPARE(mb::parseCatalogue(catalogue({goodBase()}, 5), kName, 11, mb::rememberedCatalogSerial(), nullptr, nullptr,
                                &error),
             2);
    QCOMPARE(error, QStringLiteral("catalog serial 5 is older than 9007199254740992 already seen"));
}

void TestCatalogue::fetchLimited_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("body");

    const QByteArray ten = "0123456789";
    QTest::newRow("a whole body within the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + ten) << qint64(10) << 0
        << ten;
    // Only the head is sent, and no body byte ever follows. Result 2 therefore has to come from
    // the announced 11 against the limit of 10; waiting for the body would end in a failure
    // instead.
    QTest::newRow("Content-Length of the limit + 1 is refused before its body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n") << qint64(10) << 2
        << QByteArray();
    // No length is announced, so the bytes have to be counted as they come: ten are within the
    // limit and the "X" is the eleventh.
    QTest::newRow("a body growing past the limit without a length")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + ten + "X") << qint64(10) << 2 << QByteArray();
    // The two-byte body is within the limit, so the status alone makes this a failure.
    QTest::newRow("404 is a failure") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: "
                                                    "close\r\n\r\nno")
                                      << qint64(10) << 1 << QByteArray();
    QTest::newRow("500 is a failure") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                      << qint64(10) << 1 << QByteArray();
}

void TestCatalogue::fetchLimited()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, limit);
    QFETCH(int, result);
    QFETCH(QByteArray, body);

    LoopbackServer server;
    QVERIFY(server.start());
    server.reply = reply;
    QNetworkAccessManager manager;
    std::atomic<bool> stop{false};
    QByteArray received;
    QDateTime clock;
    const int got = mb::fetchLimited(manager, server.url(QStringLiteral("/catalog.json")), limit, stop, received, clock,
                                     10000);
    QCOMPARE(got, result);
    // The body is compared only on success; what `received` holds after a refusal or failure isn't
    // fixed by this test.
    if (result == 0)
        QCOMPARE(received, body);
    // This holds for the failing rows as well: each request does reach the server. The blank after
    // the path shows that nothing was added to it.
    QVERIFY(server.lastRequest.startsWith("GET /catalog.json "));
    QVERIFY(server.lastRequest.contains("User-Agent: Velmora/1.0 (album database)\r\n"));
}

void TestCatalogue::fetchFailsOrStops()
{
    // The server takes the request and never answers; only the stop flag ends the transfer.
    LoopbackServer server;
    QVERIFY(server.start());
    QNetworkAccessManager manager;
    std::atomic<bool> stop{false};
    // The timer runs in this thread, so it can fire only because fetchLimited processes events
    // while it waits. A fetch that blocked the thread would never see the flag change.
    QTimer::singleShot(100, &server, [&stop] { stop.store(true); });
    QByteArray received;
    QDateTime clock;
    QCOMPARE(mb::fetchLimited(manager, server.url(QStringLiteral("/catalog.json")), 100, stop, received, clock, 600000),
             4);

    // Nobody listening is a failure.
    QTcpServer gone;
    // Listening and closing again yields a port that was free a moment ago, so connecting to it is
    // refused at once, with no need for a fixed port number.
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const quint16 port = gone.serverPort();
    gone.close();
    // The first part left the flag set. Without this reset the next call would return 4 and not
    // the failure it is meant to show.
    stop.store(false);
    received.clear();
    QCOMPARE(mb::fetchLimited(manager, QStringLiteral("http://127.0.0.1:%1/none").arg(port), 100, stop, received, clock),
             1);

    // Set before the transfer fails, the stop still wins.
    stop.store(true);
    // The same address that just gave 1 now gives 4, so a caller who stopped the fetch isn't told
    // of a network failure.
    QCOMPARE(mb::fetchLimited(manager, QStringLiteral("http://127.0.0.1:%1/none").arg(port), 100, stop, received, clock),
             4);
}

// TestCatalogue has Q_OBJECT but is declared in a .cpp file, so its moc code has to be included
// below, after the class. Without it the program wouldn't link.
VELMORA_TEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
