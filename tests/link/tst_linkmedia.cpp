// A phone outside the home network fetching a "/media" range through the QUIC carrier: curl
// against the developer dialer's local port, the carrier's streams ending at the remote's TLS
// port where the media server answers as it does at home.
#include "curlclient.h"
#include "link/linkcarrier.h"
#include "mediafixtures.h"
#include "mediarig.h"
#include "remote/identitytls.h"
#include "linkdialrun.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtTest/QtTest>

using namespace velmora::test;

class TestLinkMedia : public QObject
{
    Q_OBJECT

private slots:
    void rangeThroughCarrier_data();
    void rangeThroughCarrier();
};

void TestLinkMedia::rangeThroughCarrier_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::newRow("inside") << QByteArray("10-19") << 206;
    QTest::newRow("tail") << QByteArray("-100") << 206;
    // An empty range leaves Options::range empty; the row expects the whole file with 200 instead
    // of a partial 206.
    QTest::newRow("whole") << QByteArray() << 200;
}

void TestLinkMedia::rangeThroughCarrier()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    MediaFixtures fixtures;
    QVERIFY2(fixtures.isValid(), qPrintable(fixtures.error()));
    MediaRig rig;
    const QString token = rig.startWithPhone(&fixtures.library());
    QVERIFY(!token.isEmpty());
    QTemporaryDir keys;
    velmora::TlsIdentity identity(keys.path(), "link-cert.pem", "link-key.pem");
    // The carrier serves with the identity's certificate and key and leads to the rig's port, so
    // the rig has to be started before this line.
    velmora::LinkCarrier carrier(identity.certPem(), identity.keyPem(), quint16(rig.port()));
    QVERIFY(carrier.serving());

    velmora::test::LinkDialRun linkdial;
    // The dialer gets the fingerprint of the same identity the carrier serves with, so both ends
    // must be built from one TlsIdentity.
    const int port = linkdial.start(QString::fromLatin1(identity.fingerprint().toBase64()), QStringLiteral("127.0.0.1:%1").arg(carrier.port()));
    QVERIFY(port > 0);

    const MediaTrack t = fixtures.track(MediaKind::Flac16);
    QFile file(t.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QUrlQuery q;
    // Encoded before it enters the query: a "&", "+" or "#" in a folder name would otherwise be
    // read as part of the query's syntax and not of the name.
    q.addQueryItem(QStringLiteral("dir"), QString::fromLatin1(QUrl::toPercentEncoding(t.dir)));
    q.addQueryItem(QStringLiteral("i"), QString::number(t.index));
    CurlClient::Options o;
    o.range = range;
    const CurlClient::Reply r = CurlClient(port, token).get(QStringLiteral("/media?") + q.toString(QUrl::FullyEncoded), o);
    QCOMPARE(r.status, status);
    QByteArray want = whole;
    // HTTP ranges include both ends: 10-19 is ten bytes from offset 10, hence mid(10, 10). "-100"
    // has no start and means the last 100 bytes.
    if (range == "10-19")
        want = whole.mid(10, 10);
    else if (range == "-100")
        want = whole.right(100);
    QVERIFY(r.bodyBytes() == want);

    QVERIFY(linkdial.stop());
}

VELMORA_TEST_MAIN(TestLinkMedia)
#include "tst_linkmedia.moc"
