// Lending through the program's own wiring: the share store installed as start-up installs it, the
// remote over real TLS, the tests' phone as a guest that claims an invitation, browses what is lent
// and is taken out again.
#include "app/startup/mediastart.h"
#include "app/startup/sharestart.h"
#include "curlclient.h"
#include "curlrun.h"
#include "lookfixture.h"
#include "media/mediaserver.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "share/sharemanager.h"
#include "share/sharestore.h"
#include "share/sharetree.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// Makes one instruction of the phone's script. "do" is inserted last and so wins over a field of
// the same name: step("claim", {{"link", l}}) gives {"do":"claim","link":l}.
QJsonObject step(const char *what, const QJsonObject &fields = {})
{
    QJsonObject s = fields;
    s.insert(QStringLiteral("do"), QLatin1String(what));
    return s;
}

// The message sits whole under "obj", which keeps its own fields, such as "t" and "id", apart from
// those of the step.
QJsonObject sendStep(const QJsonObject &obj)
{
    return step("send", {{"obj", obj}});
}

// The fixed fields are written over the given ones: query("albums", {{"limit", 50}}, 1) gives
// {"t":"q","q":"albums","id":1,"limit":50}. A script with several requests gives each its own id.
QJsonObject query(const QString &name, const QJsonObject &fields = {}, int id = 1)
{
    QJsonObject q = fields;
    q.insert("t", "q");
    q.insert("q", name);
    q.insert("id", id);
    return q;
}

QString shown(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Every string anywhere in the message, for the look for paths.
void strings(const QJsonValue &v, QStringList *out)
{
    // Walks arrays and objects to their leaves and appends to what the list already holds. The
    // names of object fields are not gathered, and numbers, booleans and nulls add nothing.
    if (v.isString())
        out->append(v.toString());
    else if (v.isArray())
        for (const QJsonValue &e : v.toArray())
            strings(e, out);
    else if (v.isObject())
        for (const QJsonValue &e : v.toObject())
            strings(e, out);
}

// Anchored at both ends, so a token inside a longer text does not pass, and neither does a folder
// path, since a slash is outside the set.
const QRegularExpression tokenShape(QStringLiteral("^[0-9a-f]{32}$"));

} // namespace

// The tests build on each other in the order they are declared: "kim" joins in the first, looks
// around in the second and is taken out in aRemovedGuestIsGoneAtOnce, after which other phone
// names are used. Running one of them alone can therefore fail for want of an earlier step.
class TestLending : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Declared after the fixture and so destroyed before it: the server goes while the library it
    // was started with still exists.
    ServerRig m_rig;
    std::unique_ptr<ShareManager> m_shares;
    // The album share "For Kim", made in initTestCase and lent from by most tests here.
    QString m_share;
    // Kept from the first test so that the removed guest can later try the very link it came with.
    QString m_link;

    RemoteServer &server() { return m_rig.server(); }

    // The first message received after these steps is the answer to the claim, which is what
    // answer() picks out. A later run under the same phone name can log in with what this one
    // stored.
    QJsonArray claimSteps(const QString &name, const QString &link) const
    {
        return {step("open"), step("hello", {{"name", name}}), step("claim", {{"link", link}, {"name", name}})};
    }
    // Works for a phone name that has already claimed an invitation. The answer to "auth" is the
    // first message received, so in longer scripts the replies to the steps appended here begin at
    // index 1.
    QJsonArray authSteps(const QString &name) const
    {
        return {step("open"), step("hello", {{"name", name}}), step("auth")};
    }
    // Returns when the script is over and the phone has gone. A test that needs the phone online
    // while the server does something uses PhoneRun directly.
    PhoneEvents run(const QString &phone, const QJsonArray &steps)
    {
        return runPhone(m_rig.port(), m_rig.state(phone), steps);
    }
    // The first message the phone received after its proof.
    static QJsonObject answer(const PhoneEvents &e) { return e.first(QStringLiteral("recv")).value("msg").toObject(); }

    QVariant value(const QString &sql, const QVariantList &binds = {}) { return m_f->value(sql, binds); }

private slots:
    // Puts three albums in the library and lends one, so the two "Kept" ones can show what a guest
    // must not reach. The library is committed and the share store installed before the remote
    // starts.
    void initTestCase()
    {
        QVERIFY(m_rig.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        ScanLook look = m_f->storedLook();
        for (const char *name : {"Lent - One", "Kept - Two", "Kept - Three"}) {
            const QString folder = m_f->path(QLatin1String(name));
            QVERIFY(QDir().mkpath(folder));
            QImage cover(64, 64, QImage::Format_RGB32);
            cover.fill(Qt::darkRed);
            QVERIFY(cover.save(folder + "/cover.jpg", "JPEG"));
            // Guests download the files as they stand: bytes are enough.
            for (const char *track : {"/01.flac", "/02.flac"}) {
                QFile f(folder + QLatin1String(track));
                QVERIFY(f.open(QIODevice::WriteOnly));
                // Each track is 300000 filler bytes and then the album's name. "Lent - One" has 10
                // characters, so its tracks are 300010 bytes long, the figure the download test
                // counts with, and the ending tells which album a body came from.
                f.write(QByteArray(300000, 'v') + QByteArray(name));
            }
            // The name is cut at fixed places: "Lent - One" gives "One" from position 7 and "Lent"
            // from the first four characters. A new name in the list must keep the four letters
            // and the " - ".
            QVariantMap r = m_f->record(QLatin1String(name), QLatin1String(name).mid(7), QLatin1String(name).left(4));
            r.insert("cover", folder + "/cover.jpg");
            LookFixture::add(look, r, 1000);
        }
        QVERIFY(m_f->commit(look));
        installShareStore();
        QVERIFY(m_rig.start(&m_f->library()));
        wireMediaServer(server(), m_f->library());
        // The share manager as start-up ties it, lending on.
        m_shares = std::make_unique<ShareManager>();
        wireShareManager(*m_shares, server(), m_f->library(), true);
        QVERIFY(m_rig.pair("owner", "Owner"));

        m_share = sharestore::createAlbumShare(m_f->db(), "For Kim", "albums", false);
        QVERIFY(!m_share.isEmpty());
        // The album is named by its library key here; guests get to see it under a token instead.
        QVERIFY(sharestore::setAlbums(m_f->db(), m_share, {m_f->key("Lent - One")}));
    }

    // The link names this computer's key and certificate and carries a fresh 16-byte secret; a
    // guest's phone that checks both claims it and is told what it may do.
    void aGuestClaimsAndLogsInAgain()
    {
        m_link = server().makeInviteLink(m_share, "Kim", 5);
        const QUrl url(m_link);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/j"));
        // The addresses are read fully decoded, so that a colon escaped in the link still matches
        // the port suffix.
        const QUrlQuery q(url);
        // The home-network endpoints, as many as this machine has (none on a machine without one).
        for (const QString &a : q.allQueryItemValues("a", QUrl::FullyDecoded))
            QVERIFY2(a.endsWith(':' + QString::number(m_rig.port())), qPrintable(a));
        QCOMPARE(QByteArray::fromBase64(q.queryItemValue("k").toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        QCOMPARE(QByteArray::fromBase64(q.queryItemValue("c").toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        // The secret stands in the fragment, the part of a URL that a browser does not send to the
        // server when it opens the link. The two characters "s=" are cut off before decoding.
        QVERIFY(url.fragment().startsWith("s="));
        QCOMPARE(QByteArray::fromBase64(url.fragment().mid(2).toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
        // Only the secret's digest is kept.
        QCOMPARE(value("SELECT COUNT(*) FROM share_invite WHERE share_id=? AND label='Kim'", {m_share}).toInt(), 1);

        // Set up before the phone runs: a spy records only the signals sent after it was made.
        QSignalSpy joined(&server(), &RemoteServer::guestJoined);
        const PhoneEvents e = run("kim", claimSteps("Kim's phone", m_link));
        const QJsonObject j = answer(e);
        QCOMPARE(j.value("t").toString(), QStringLiteral("joined"));
        QCOMPARE(j.value("share").toObject().value("name").toString(), QStringLiteral("For Kim"));
        QCOMPARE(j.value("share").toObject().value("kind").toString(), QStringLiteral("albums"));
        QCOMPARE(j.value("share").toObject().value("albums").toInt(), 1);
        // The allow list names questions in the form "q:" and the query's name, and the two checks
        // take one from each side of what this share permits.
        QVERIFY(j.value("allow").toArray().contains(QJsonValue("q:albums")));
        QVERIFY(!j.value("allow").toArray().contains(QJsonValue("q:radio")));
        QVERIFY(!j.value("token").toString().isEmpty());
        QVERIFY(!j.value("mediaToken").toString().isEmpty());
        QCOMPARE(joined.count(), 1);
        QCOMPARE(joined.at(0).at(0).toString(), m_share);
        QCOMPARE(value("SELECT name FROM share_guest WHERE share_id=?", {m_share}).toString(), QStringLiteral("Kim's phone"));

        // The guest's next login is the ordinary signed one with its own key and token.
        const QJsonObject w = answer(run("kim", authSteps("Kim's phone")));
        QCOMPARE(w.value("t").toString(), QStringLiteral("welcome"));
        QCOMPARE(w.value("share").toObject().value("name").toString(), QStringLiteral("For Kim"));
    }

    // What a guest sees is the lent album under a token of the share, nothing with a path, and
    // nothing it may not ask.
    void aGuestSeesOnlyWhatIsLent()
    {
        // A second share yields a token that is real and well formed but belongs elsewhere, so a
        // refusal cannot be put down to a malformed token.
        const QString other = sharestore::createAlbumShare(m_f->db(), "Other", "albums", false);
        QVERIFY(sharestore::setAlbums(m_f->db(), other, {m_f->key("Kept - Two")}));
        const QString foreignToken = sharestore::albumToken(m_f->db(), other, m_f->key("Kept - Two"));
        QVERIFY(tokenShape.match(foreignToken).hasMatch());

        // Each request is followed by its own "recv", so the replies come in a known order: 0 the
        // welcome, 1 albums, 2 find, 3 face, 4 radio, five in all.
        QJsonArray steps = authSteps("Kim's phone");
        steps.append(sendStep(query("albums", {{"limit", 50}}, 1)));
        steps.append(step("recv"));
        steps.append(sendStep(query("find", {{"text", "Kept"}}, 2)));
        steps.append(step("recv"));
        steps.append(sendStep(QJsonObject{{"t", "face"}, {"id", 3}, {"artist", "Kept"}}));
        steps.append(step("recv"));
        steps.append(sendStep(query("radio", {{"dir", foreignToken}}, 4)));
        steps.append(step("recv"));
        const PhoneEvents e = run("kim", steps);
        const QList<QJsonObject> got = e.received();
        QCOMPARE(got.size(), 5);
        const QJsonObject albums = got.at(1);
        QCOMPARE(albums.value("t").toString(), QStringLiteral("r"));
        const QJsonArray rows = albums.value("rows").toArray();
        // The library holds three albums and the limit is 50, so a single row comes from the
        // share's bounds and not from paging.
        QCOMPARE(rows.size(), 1);
        const QString lentToken = rows.at(0).toObject().value("dir").toString();
        QVERIFY2(tokenShape.match(lentToken).hasMatch(), qPrintable(lentToken));
        // Asking the store again for the same share and album must give the same token, as guests
        // hand it back in later requests.
        QCOMPARE(lentToken, sharestore::albumToken(m_f->db(), m_share, m_f->key("Lent - One")));
        // Covers the welcome and the refusals too, since an error text could give away a path as
        // easily as a row could.
        for (const QJsonObject &m : got) {
            QStringList texts;
            strings(m, &texts);
            for (const QString &t : std::as_const(texts))
                QVERIFY2(!t.startsWith('/') && !t.startsWith('@'), qPrintable(shown(m)));
        }
        for (int i : {2, 3, 4})
            QCOMPARE(got.at(i).value("code").toString(), QStringLiteral("forbidden"));

        // The lent album's sleeve comes; a token of another share names nothing here.
        QJsonArray art = authSteps("Kim's phone");
        // Two receives follow this request, because the picture's "art-meta" is followed by a
        // second message. With the welcome at 0 and these at 1 and 2, the answer for the foreign
        // token is at 3.
        art.append(sendStep(QJsonObject{{"t", "art"}, {"id", 5}, {"dir", lentToken}, {"size", 64}}));
        art.append(step("recv"));
        art.append(step("recv"));
        art.append(sendStep(QJsonObject{{"t", "art"}, {"id", 6}, {"dir", foreignToken}, {"size", 64}}));
        art.append(step("recv"));
        const QList<QJsonObject> pictures = run("kim", art).received();
        QCOMPARE(pictures.size(), 4);
        QCOMPARE(pictures.at(1).value("t").toString(), QStringLiteral("art-meta"));
        // A guest may ask for art, so the foreign token is answered as an album without a picture
        // and not as a forbidden question.
        QCOMPARE(pictures.at(3).value("code").toString(), QStringLiteral("no-art"));
    }

    // Claims the store refuses come back in its words, and nothing is admitted.
    void refusedClaims_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("why");
        // The lengths lie on either side of the 16 bytes a secret has. Padding is left off as in a
        // link: 15 bytes make 20 characters, 17 make 23.
        QTest::newRow("15 bytes") << QString::fromLatin1(QByteArray(15, 'a').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                  << "claim-refused" << "this invite has expired or is not valid";
        QTest::newRow("17 bytes") << QString::fromLatin1(QByteArray(17, 'a').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                  << "claim-refused" << "this invite has expired or is not valid";
        // Neither character belongs to the base64url alphabet.
        QTest::newRow("not base64url") << "!!!!****" << "claim-refused" << "this invite has expired or is not valid";
        // Right in length and form, so this one gets as far as the search for a matching
        // invitation. Its answer is worded like the others, so a claimant cannot tell a malformed
        // secret from an unknown one.
        QTest::newRow("unknown") << QString::fromLatin1(QByteArray(16, 'z').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                 << "claim-refused" << "this invite has expired or is not valid";
    }
    void refusedClaims()
    {
        QFETCH(QString, secret);
        QFETCH(QString, code);
        QFETCH(QString, why);
        // Counted over all shares and compared with a second count after the claim, because
        // earlier tests have left guests in the table.
        const int guests = value("SELECT COUNT(*) FROM share_guest").toInt();
        // The secret is given directly instead of a link, which lets a row hold one that no link
        // would carry. The last step waits for the server to end the connection.
        const PhoneEvents e = run("stranger", {step("open"), step("hello"), step("claim", {{"secret", secret}}), step("expect_close")});
        QCOMPARE(answer(e).value("code").toString(), code);
        QCOMPARE(answer(e).value("msg").toString(), why);
        QCOMPARE(e.closeCode(), 4401);
        QCOMPARE(value("SELECT COUNT(*) FROM share_guest").toInt(), guests);
    }

    // A claim frame copied onto another connection does not answer that connection's challenge.
    void aReplayedClaimIsRefused()
    {
        const QString link = server().makeInviteLink(m_share, "Replay", 5);
        // The first claim must have been answered before the second run can replay it, and both
        // runs use the same phone state for that reason.
        QVERIFY(!run("replayer", claimSteps("R", link)).first("recv").isEmpty());
        const PhoneEvents e = run("replayer", {step("open"), step("hello"), step("claim", {{"replay", true}})});
        // The code is "auth-failed" and not "claim-refused": what fails is the proof for this
        // connection, not the invitation.
        QCOMPARE(answer(e).value("code").toString(), QStringLiteral("auth-failed"));
    }

    // Taking a guest out ends its connection at once; it can log in no more, and the link it came
    // with admits it no more.
    void aRemovedGuestIsGoneAtOnce()
    {
        const QString stop = m_rig.newFile("stop");
        QJsonArray steps = authSteps("Kim's phone");
        steps.append(step("listen", {{"s", 60}, {"until", stop}}));
        // Runs beside the test, so the revocation meets a live connection. The "listen" step keeps
        // the phone there until the server ends it.
        PhoneRun guest(m_rig.port(), m_rig.state("kim"), steps);
        QTRY_COMPARE_WITH_TIMEOUT(server().onlineGuests(m_share).size(), 1, 30000);
        const QString key = server().onlineGuests(m_share).value(0);
        // A device key is handled as base64 text: 32 bytes make 44 characters with the padding.
        QCOMPARE(key.size(), 44);
        // Read before the removal, so that the check further down can ask for a step of exactly
        // one.
        const int seq = value("SELECT seq FROM share WHERE id=?", {m_share}).toInt();
        server().revokeGuest(m_share, key);
        QVERIFY(guest.wait(30000));
        // 1000 is WebSocket's code for a normal closure, unlike the code a refused claim is closed
        // with.
        QCOMPARE(guest.result().closeCode(), 1000);
        QVERIFY(server().onlineGuests(m_share).isEmpty());
        // Drained before the rows are read, so the checks below do not run ahead of the removal's
        // own writes.
        server().drainShareDeskForTest();
        QCOMPARE(value("SELECT seq FROM share WHERE id=?", {m_share}).toInt(), seq + 1);
        // The guest's row gives way to a revocation for this share and device key; the pair
        // identifies it, not the phone's name.
        QCOMPARE(value("SELECT COUNT(*) FROM share_revoked WHERE share_id=? AND device_key=?", {m_share, key}).toInt(), 1);
        QCOMPARE(value("SELECT COUNT(*) FROM share_guest WHERE share_id=? AND device_key=?", {m_share, key}).toInt(), 0);

        QCOMPARE(answer(run("kim", authSteps("Kim's phone"))).value("code").toString(), QStringLiteral("auth-failed"));
        // "samekey" makes the phone claim with the key that was just revoked, so the refusal tests
        // the block on the device.
        const QJsonObject again = answer(run("kim", {step("open"), step("hello"),
                                                      step("claim", {{"link", m_link}, {"samekey", true}})}));
        QCOMPARE(again.value("code").toString(), QStringLiteral("claim-refused"));
    }

    // A guest fetches a lent track on "/guest" under a clean name; its token opens nothing on
    // "/media"; the day's allowance ends a download short and refuses the next one.
    void aGuestDownloadsWithinItsAllowance()
    {
        // A guest of its own, since "kim" has been taken out by now.
        const QString link = server().makeInviteLink(m_share, "Downloads", 5);
        QVERIFY(answer(run("fetcher", claimSteps("Fetcher", link))).value("t") == QLatin1String("joined"));
        const QString stop = m_rig.newFile("stop");
        QJsonArray steps = authSteps("Fetcher");
        steps.append(step("listen", {{"s", 60}, {"until", stop}}));
        PhoneRun phone(m_rig.port(), m_rig.state("fetcher"), steps);
        QTRY_VERIFY_WITH_TIMEOUT(!server().onlineGuests(m_share).isEmpty(), 30000);
        // The welcome's media token, from the phone's lines as they come.
        QByteArray seen;
        // Output arrives in pieces, so each call adds to what was seen and goes through all of it
        // again. A line cut in the middle does not parse, yields an empty object and is passed
        // over until its rest has come.
        const auto mediaToken = [&]() {
            seen += phone.process().readAllStandardOutput();
            for (const QByteArray &line : seen.split('\n')) {
                const QJsonObject msg = QJsonDocument::fromJson(line).object().value("msg").toObject();
                if (msg.value("t") == QLatin1String("welcome"))
                    return msg.value("mediaToken").toString();
            }
            return QString();
        };
        QString token;
        // The macro evaluates its expression again and again, so the assignment inside it reads
        // fresh output at each try and leaves the token behind once there is one.
        QTRY_VERIFY_WITH_TIMEOUT(!(token = mediaToken()).isEmpty(), 30000);
        const QString album = sharestore::albumToken(m_f->db(), m_share, m_f->key("Lent - One"));
        const CurlClient curl(m_rig.port(), token);

        // Tracks are counted from zero: i=1 is 02.flac, as the file name in the header confirms.
        const CurlClient::Reply whole = curl.get("/guest?album=" + album + "&i=1");
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body.size(), 300000 + 10);
        QVERIFY(whole.body.endsWith("Lent - One"));
        // The name is the file's alone, without its folder, in the extended form that states the
        // character set.
        QCOMPARE(whole.header("content-disposition"), QByteArray("attachment; filename*=UTF-8''02.flac"));
        QVERIFY(!whole.header("etag").isEmpty());
        server().drainShareDeskForTest();
        // Polled, as the bytes may be booked after the client has its reply. This sum of 300010 is
        // the base for the allowance set further down.
        QTRY_COMPARE_WITH_TIMEOUT(value("SELECT COALESCE(SUM(bytes),0) FROM share_fetch WHERE share_id=?", {m_share}).toLongLong(),
                                  qint64(300010), 10000);

        // The path is real and the token is valid on "/guest", so the 404 comes from where the
        // token is used.
        QCOMPARE(curl.get("/media?dir=" + QUrl::toPercentEncoding(m_f->path("Lent - One")) + "&i=0").status, 404);
        const QString keptToken = sharestore::albumToken(m_f->db(), m_share, m_f->key("Kept - Two"));
        // The store makes a token even for an album the share does not hold; having one is not
        // enough to be served.
        QCOMPARE(curl.get("/guest?album=" + keptToken + "&i=0").status, 404);
        // A track replaced by a link, even to another file of the same album, is not served.
        const QString second = m_f->path("Lent - One") + "/02.flac";
        QVERIFY(QFile::rename(second, second + ".kept"));
        QVERIFY(QFile::link(m_f->path("Lent - One") + "/01.flac", second));
        // The status is kept and compared after the track is back in place. A failed QCOMPARE
        // leaves the function at once, and the album would stay changed for the tests that follow.
        const int linkedStatus = curl.get("/guest?album=" + album + "&i=1").status;
        // The link has to go first, because QFile::rename does not replace an existing file.
        QVERIFY(QFile::remove(second) && QFile::rename(second + ".kept", second));
        QCOMPARE(linkedStatus, 404);

        // Today's allowance all but spent: the download ends short, the next is refused.
        setGuestAllowancesForTest(300010 + 1000, 1LL << 40);
        // The share's limit is 301010 bytes and 300010 are spent, so 1000 are left for a file of
        // 300010. The device's limit of 2^40 is far too high to matter here.
        const CurlClient::Reply cut = curl.get("/guest?album=" + album + "&i=0");
        // The status is sent ahead of the body, so a download that runs out midway still reads 200
        // and shows it by its length alone.
        QCOMPARE(cut.status, 200);
        QVERIFY2(cut.body.size() <= 1000, qPrintable(QString::number(cut.body.size())));
        // Only what was delivered is charged: a body of 1000 bytes would bring the sum to 301010.
        QTRY_COMPARE_WITH_TIMEOUT(value("SELECT COALESCE(SUM(bytes),0) FROM share_fetch WHERE share_id=?", {m_share}).toLongLong(),
                                  qint64(300010 + cut.body.size()), 10000);
        const CurlClient::Reply refused = curl.get("/guest?album=" + album + "&i=0");
        // The real limits come back before the checks, so a failure here does not carry the small
        // ones into later tests.
        setGuestAllowancesForTest(sharestore::shareAllowanceBytes, sharestore::deviceAllowanceBytes);
        QCOMPARE(refused.status, 429);
        QVERIFY2(refused.body.contains("\"quota\""), refused.body.constData());

        // Taking the guest out ends the download it has running.
        auto *media = server().findChild<media::MediaServer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(media);
        // Slowed down so that the 300010 bytes are still on their way when the guest is taken out.
        media->setGuestBandwidthRate(20000);
        CurlClient::Options slow;
        auto running = curl.start("/guest?album=" + album + "&i=0", slow);
        // The removal has to wait for this: made earlier, it could refuse the download instead of
        // ending one that runs.
        QTRY_COMPARE_WITH_TIMEOUT(media->guestDownloadsForTest(), 1, 20000);
        server().revokeGuest(m_share, server().onlineGuests(m_share).value(0));
        const CurlClient::Reply ended = running->finish();
        media->setGuestBandwidthRate(0);
        QVERIFY(ended.body.size() < 300010);
        QTRY_COMPARE_WITH_TIMEOUT(media->guestDownloadsForTest(), 0, 20000);
        QVERIFY(phone.wait(30000));
        // mediaToken has already taken the earlier output, so this reads what came later, with the
        // line that reports the close.
        QVERIFY2(phone.process().readAllStandardOutput().contains("\"code\": 1000"), "the guest's connection was not closed");
    }

    // The owner's link through the share manager admits two guests, whom the manager lists; the
    // manager's removal of one ends that guest's connection, and taking the share back ends the
    // other's.
    void theOwnersLinkAdmitsTwoGuests()
    {
        // An empty id means the share was not made; lastError then holds the reason.
        const QString share = m_shares->createAlbums("Pair", {m_f->key("Kept - Three")});
        QVERIFY2(!share.isEmpty(), qPrintable(m_shares->lastError()));
        const QString link = m_shares->inviteLink(share, "Two", 5);
        const QUrl url(link);
        const QByteArray k = QByteArray::fromBase64(QUrlQuery(url).queryItemValue("k").toLatin1(), QByteArray::Base64UrlEncoding);
        // Hashes the key in the link, takes the first 8 bytes as 16 upper-case hex digits and
        // joins them in fours. Bytes 0a 1b 2c 3d 4e 5f 60 71 would read 0A1B:2C3D:4E5F:6071, the
        // form in which the server gives its fingerprint.
        const QByteArray digest = QCryptographicHash::hash(k, QCryptographicHash::Sha256).left(8).toHex().toUpper();
        QCOMPARE(QString::fromLatin1(digest.left(4) + ':' + digest.mid(4, 4) + ':' + digest.mid(8, 4) + ':' + digest.mid(12, 4)),
                 server().identityFingerprint());
        QSignalSpy listed(m_shares.get(), &ShareManager::changed);
        for (const char *guest : {"ann", "bob"})
            QCOMPARE(answer(run(guest, claimSteps(QString::fromLatin1(guest), link))).value("t").toString(), QStringLiteral("joined"));
        // At least one change for each guest; the manager is free to announce more.
        QVERIFY(listed.count() >= 2);
        // Asks for the list anew at each call. A share that is no longer in it gives an empty map,
        // whose guest count reads as 0.
        const auto entry = [&]() {
            for (const QVariant &v : m_shares->list())
                if (v.toMap().value("id").toString() == share)
                    return v.toMap();
            return QVariantMap();
        };
        QCOMPARE(entry().value("guestCount").toInt(), 2);

        std::vector<std::unique_ptr<PhoneRun>> phones;
        for (const char *guest : {"ann", "bob"}) {
            QJsonArray steps = authSteps(QString::fromLatin1(guest));
            steps.append(step("listen", {{"s", 60}, {"until", m_rig.newFile("stop")}}));
            phones.push_back(std::make_unique<PhoneRun>(m_rig.port(), m_rig.state(guest), steps));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server().onlineGuests(share).size(), 2, 30000);
        // Which of the two comes first is left open, so the checks below speak of this key and not
        // of "ann" or "bob".
        const QString first = server().onlineGuests(share).value(0);
        // The lend's card, drawn again at each change of the list, shows the device gone.
        QList<int> countsDrawn;
        // The count is read inside the signal, so the list must be up to date by the time the
        // change is announced; a signal sent too early would draw the old 2. The lambda refers to
        // locals of this function, which is why it is disconnected below.
        const QMetaObject::Connection drawing = connect(m_shares.get(), &ShareManager::changed, this,
                                                        [&] { countsDrawn << entry().value("guestCount").toInt(); });
        m_shares->revokeGuest(share, first);
        QTRY_VERIFY_WITH_TIMEOUT(!countsDrawn.isEmpty() && countsDrawn.last() == 1, 10000);
        disconnect(drawing);
        QTRY_COMPARE_WITH_TIMEOUT(server().onlineGuests(share).size(), 1, 10000);
        QVERIFY(!server().onlineGuests(share).contains(first));
        // Ends the remaining guest's connection, so the waits for both phones can return.
        m_shares->revoke(share);
        for (auto &phone : phones)
            QVERIFY(phone->wait(30000));
        QVERIFY(server().onlineGuests(share).isEmpty());
        // Holds whichever guest was removed first: "bob" is shut out either by name or together
        // with the share.
        QCOMPARE(answer(run("bob", authSteps("bob"))).value("code").toString(), QStringLiteral("auth-failed"));
    }

    // A guest's radio: only on a whole-library share that allows it.
    void theRadioOnlyWhereTheShareAllowsIt_data()
    {
        // The last column is true only where the first two are. The third row asks for the radio
        // on an album share, which is still made but does not grant it.
        QTest::addColumn<bool>("library");
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("whole library with the radio") << true << true << true;
        QTest::newRow("whole library without") << true << false << false;
        QTest::newRow("albums, the radio asked for") << false << true << false;
    }
    void theRadioOnlyWhereTheShareAllowsIt()
    {
        QFETCH(bool, library);
        QFETCH(bool, radio);
        QFETCH(bool, allowed);
        // An empty list of albums stands for the whole library.
        const QStringList dirs = library ? QStringList() : QStringList{m_f->key("Lent - One")};
        const QString share = m_shares->createAlbums("Radio", dirs, radio);
        QVERIFY(!share.isEmpty());
        // Each row gets a phone state of its own, named after its tag with the spaces replaced,
        // for example "radio-whole-library-without", so no row logs in with another's key.
        const QString phone = QStringLiteral("radio-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        const QJsonObject joined = answer(run(phone, claimSteps("R", m_shares->inviteLink(share, "R", 5))));
        QCOMPARE(joined.value("t").toString(), QStringLiteral("joined"));
        QCOMPARE(joined.value("allow").toArray().contains(QJsonValue("q:radio")), allowed);
        // The seed is an album the share holds in all three rows, so a refusal is due to the
        // permission and not to an unknown token.
        const QString seed = sharestore::albumToken(m_f->db(), share, m_f->key("Lent - One"));
        QJsonArray steps = authSteps("R");
        steps.append(sendStep(query("radio", {{"dir", seed}, {"limit", 2}}, 9)));
        steps.append(step("recv", {{"timeout", 40}}));
        const QList<QJsonObject> got = run(phone, steps).received();
        QCOMPARE(got.size(), 2);
        // Compares two truths: "forbidden" must come exactly when the radio is not allowed, so
        // another error does not pass for a refusal. The next check asks for a real result where
        // it is allowed.
        QCOMPARE(got.at(1).value("code").toString() == QLatin1String("forbidden"), !allowed);
        if (allowed)
            QVERIFY2(got.at(1).value("t").toString() == QLatin1String("r"), qPrintable(shown(got.at(1))));
        m_shares->revoke(share);
    }

    // A computer that does not lend takes no claim and lets no guest log in, whatever its store
    // holds.
    void withoutLendingNoGuestGetsIn()
    {
        const QString link = server().makeInviteLink(m_share, "Off", 5);
        // This guest joins while lending is on, so its failed login below comes from the switch
        // and not from being unknown.
        QCOMPARE(answer(run("was-guest", claimSteps("W", link))).value("t").toString(), QStringLiteral("joined"));
        server().setLendingForTest(false);
        const QJsonObject a = answer(run("off", claimSteps("Off", link)));
        const QJsonObject b = answer(run("was-guest", authSteps("W")));
        // Both answers are in hand before lending is turned on again, and the checks come last, so
        // a failing one cannot leave it off.
        server().setLendingForTest(true);
        QCOMPARE(a.value("code").toString(), QStringLiteral("claim-refused"));
        // The claim is told the reason; the login gets the same general code as a bad proof.
        QCOMPARE(a.value("msg").toString(), QStringLiteral("this computer does not lend"));
        QCOMPARE(b.value("code").toString(), QStringLiteral("auth-failed"));
    }

    // While another program holds the remote's port no invitation link is made: a friend's phone
    // would claim it there. Once the port is the remote's again, links are made again.
    void noLinkWhileAnotherProgramHoldsThePort()
    {
        // The remote has to let go of the port before the other server can take it.
        server().setEnabled(false);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, quint16(m_rig.port())));
        // Set before the remote is enabled, so its first failed attempt already waits by the short
        // interval.
        server().setListenRetryForTest(300);
        server().setEnabled(true);
        // Enabled but not listening is the state under test: a link must depend on the port being
        // held, not on the setting. Both ways to a link are tried, the server's and the manager's.
        QVERIFY(!server().listening());
        QCOMPARE(server().makeInviteLink(m_share, "Held", 5), QString());
        QCOMPARE(m_shares->inviteLink(m_share, "Held", 5), QString());
        holder.close();
        // Nothing here enables the remote again; its own retry takes the freed port.
        QTRY_VERIFY_WITH_TIMEOUT(server().listening(), 15000);
        QVERIFY(!server().makeInviteLink(m_share, "Free", 5).isEmpty());
    }

    void cleanupTestCase()
    {
        // The manager goes first, while the server and the library it was wired to still exist.
        m_shares.reset();
    }
};

VELMORA_TEST_MAIN(TestLending)
#include "tst_lending.moc"
