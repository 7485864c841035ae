// --invitetest: a fixed script of checks of the share store's invitations in a throw-away
// database, the links a phone reads and the key derivation it must match.
#include "selftest.h"
#include "selftest_invite.h"

#include "common/constants.h"
#include "remote/identity.h"
#include "share/sharestore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

namespace velmora::selftest {

namespace {

const qint64 inviteLifetime = 86400;
const QString noRow = QStringLiteral("<καμία γραμμή>");

// The store admits only a 32-byte key in standard Base64, as phones send it: a name stands for
// the key made from its digest, so each name is one device.
QString deviceKey(const char *name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha256).toBase64());
}

// A new invitation's secret; empty when none was made.
QByteArray invite(QSqlDatabase &db, const QString &shareId, int cap = 5, const QString &label = QString())
{
    QByteArray secret;
    if (sharestore::createInvite(db, shareId, &secret, inviteLifetime, label, cap).isEmpty())
        return QByteArray();
    return secret;
}

bool claim(QSqlDatabase &db, const QByteArray &secret, const QString &key, QString *shareId = nullptr)
{
    QString admitted;
    QString reason;
    const bool ok = sharestore::claimInvite(db, secret, key, &admitted, &reason);
    if (shareId)
        *shareId = admitted;
    return ok;
}

bool exec(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &value : binds)
        q.addBindValue(value);
    return q.exec();
}

// The first column of the only row, or fallback without one.
QVariant cell(QSqlDatabase &db, const QString &sql, const QVariantList &binds, const QVariant &fallback)
{
    QSqlQuery q(db);
    if (!exec(q, sql, binds) || !q.next())
        return fallback;
    return q.value(0);
}

bool run(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    return exec(q, sql, binds);
}

qint64 shareSeq(QSqlDatabase &db, const QString &shareId)
{
    return cell(db, QStringLiteral("SELECT seq FROM share WHERE id=?"), {shareId}, -1).toLongLong();
}

qint64 revokedCount(QSqlDatabase &db, const QString &shareId, const QString &key)
{
    return cell(db, QStringLiteral("SELECT COUNT(*) FROM share_revoked WHERE share_id=? AND device_key=?"),
                {shareId, key}, -1)
        .toLongLong();
}

qint64 inviteUsed(QSqlDatabase &db, const QByteArray &secret)
{
    return cell(db, QStringLiteral("SELECT used FROM share_invite WHERE secret_hash=?"),
                {QString::fromLatin1(sharestore::sha256Hex(secret))}, -1)
        .toLongLong();
}

QString guestColumn(QSqlDatabase &db, const QString &shareId, const QString &key, const QString &column)
{
    return cell(db, QStringLiteral("SELECT %1 FROM share_guest WHERE share_id=? AND device_key=?").arg(column),
                {shareId, key}, noRow)
        .toString();
}

bool expireShare(QSqlDatabase &db, const QString &shareId)
{
    return run(db, QStringLiteral("UPDATE share SET expires=100 WHERE id=?"), {shareId});
}

QString albumShare(QSqlDatabase &db, const QString &name)
{
    return sharestore::createAlbumShare(db, name, QStringLiteral("albums"), false);
}

void mainShareChecks(QSqlDatabase &db, CheckTally &tally)
{
    const QString s = albumShare(db, QStringLiteral("δοκιμή"));
    auto count = [&] { return sharestore::guestCount(db, s); };
    QString got;

    const QByteArray one = invite(db, s);
    reportCheck(tally, claim(db, one, deviceKey("KEY-A"), &got) && !s.isEmpty() && got == s,
                QStringLiteral("1a πρώτη συσκευή περνά"));
    reportCheck(tally, claim(db, one, deviceKey("KEY-B")),
                QStringLiteral("1b ΙΔΙΟΣ σύνδεσμος, δεύτερη συσκευή → περνά (πολλαπλή χρήση)"));
    reportCheck(tally, claim(db, one, deviceKey("KEY-A")) && count() == 2,
                QStringLiteral("1c ξανα-αξίωση ΙΔΙΑΣ συσκευής → idempotent, μένει 2"));

    const QByteArray two = invite(db, s, 1, QStringLiteral("Νίκος"));
    reportCheck(tally, claim(db, two, deviceKey("KEY-C")), QStringLiteral("2a σύνδεσμος cap=1: πρώτη νέα συσκευή περνά"));
    reportCheck(tally, !two.isEmpty() && !claim(db, two, deviceKey("KEY-D")),
                QStringLiteral("2b ίδιος σύνδεσμος cap=1: δεύτερη νέα συσκευή → άρνηση (όριο συνδέσμου)"));
    reportCheck(tally, count() == 3, QStringLiteral("2c σύνολο 3 συσκευές"));

    const QByteArray three = invite(db, s);
    const bool expired = run(db, QStringLiteral("UPDATE share_invite SET expires=100 WHERE secret_hash=?"),
                             {QString::fromLatin1(sharestore::sha256Hex(three))});
    reportCheck(tally, !three.isEmpty() && expired && !claim(db, three, deviceKey("KEY-E")),
                QStringLiteral("3  ληγμένη πρόσκληση → άρνηση"));

    claim(db, invite(db, s), deviceKey("KEY-F"));
    claim(db, invite(db, s), deviceKey("KEY-G"));
    reportCheck(tally, count() == 5, QStringLiteral("4a πέντε συσκευές μέσα"));
    const QByteArray six = invite(db, s);
    reportCheck(tally, !six.isEmpty() && !claim(db, six, deviceKey("KEY-H")),
                QStringLiteral("4b έκτη ΝΕΑ συσκευή → άρνηση (όριο 5)"));
    reportCheck(tally, claim(db, invite(db, s), deviceKey("KEY-A")) && count() == 5,
                QStringLiteral("4c ξανα-αξίωση υπάρχουσας στο cap → περνά, μένει 5"));

    const QByteArray eight = invite(db, s);
    const QByteArray nine = invite(db, s);
    reportCheck(tally, sharestore::revokeGuest(db, s, deviceKey("KEY-B")), QStringLiteral("5a revokeGuestTx περνά"));
    reportCheck(tally, count() == 4, QStringLiteral("5b μετά την ανάκληση, 4 συσκευές"));
    reportCheck(tally, !eight.isEmpty() && !claim(db, eight, deviceKey("KEY-I")),
                QStringLiteral("5c ανοιχτή πρόσκληση #1 μετά από revoke → άρνηση (seq)"));
    reportCheck(tally, !nine.isEmpty() && !claim(db, nine, deviceKey("KEY-J")),
                QStringLiteral("5d ανοιχτή πρόσκληση #2 μετά από revoke → άρνηση (seq)"));

    const qint64 seqBefore = shareSeq(db, s);
    const qint64 ledgerBefore = revokedCount(db, s, deviceKey("KEY-B"));
    reportCheck(tally, sharestore::revokeGuest(db, s, deviceKey("KEY-B")), QStringLiteral("6a ξανα-ανάκληση → true (no-op)"));
    reportCheck(tally,
                seqBefore >= 0 && shareSeq(db, s) == seqBefore && count() == 4
                    && ledgerBefore >= 0 && revokedCount(db, s, deviceKey("KEY-B")) == ledgerBefore,
                QStringLiteral("6b idempotent: seq/πλήθος/ledger αμετάβλητα (κανένα φάντασμα ledger row)"));

    reportCheck(tally, claim(db, invite(db, s), deviceKey("KEY-B")) && count() == 5,
                QStringLiteral("8a φρέσκια πρόσκληση ξανα-δέχεται την ανακληθείσα KEY-B → 5"));
    reportCheck(tally,
                sharestore::revokeGuest(db, s, deviceKey("KEY-B")) && count() == 4
                    && ledgerBefore >= 0 && revokedCount(db, s, deviceKey("KEY-B")) == ledgerBefore + 1,
                QStringLiteral("8b ξανα-ανάκληση KEY-B → δεύτερη γραμμή ledger, καμία σύγκρουση PK"));
    reportCheck(tally, claim(db, one, deviceKey("KEY-A")) && count() == 4,
                QStringLiteral("8c υπάρχον μέλος + seq-stale πρόσκληση + άσχετο revoke → περνά (idempotent)"));

    const bool revoked = sharestore::revokeShare(db, s);
    QByteArray none;
    reportCheck(tally, revoked && sharestore::createInvite(db, s, &none, inviteLifetime, QString(), 5).isEmpty(),
                QStringLiteral("7  ανακληθέν μοίρασμα → καμία νέα πρόσκληση"));
}

// An invitation redeemed before the invitations had a device limit stays redeemed.
bool oldInviteStaysClosed()
{
    const std::unique_ptr<QTemporaryDir> folder = ownTemporaryFolder(QStringLiteral("velmora-invitetest-mig"));
    const QString name = QStringLiteral("invitetest-mig");
    const QByteArray secret = QByteArrayLiteral("old-invite-test!");
    bool refused = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (folder)
            db.setDatabaseName(folder->filePath(QStringLiteral("old.db")));
        if (folder && db.open()
            && run(db, QStringLiteral("CREATE TABLE share(id TEXT PRIMARY KEY, name TEXT, created INTEGER, expires INTEGER, "
                                      "revoked INTEGER DEFAULT 0, scope_kind TEXT, allow_radio INTEGER DEFAULT 0, "
                                      "allow_download INTEGER DEFAULT 1, quota INTEGER)"), {})
            && run(db, QStringLiteral("CREATE TABLE share_invite(secret_hash TEXT PRIMARY KEY, share_id TEXT, "
                                      "created INTEGER, expires INTEGER, claimed INTEGER DEFAULT 0)"), {})
            && run(db, QStringLiteral("INSERT INTO share(id,name,created,expires,revoked) VALUES('S','x',0,0,0)"), {})
            && run(db, QStringLiteral("INSERT INTO share_invite(secret_hash,share_id,created,expires,claimed) "
                                      "VALUES(?,'S',0,0,1)"), {QString::fromLatin1(sharestore::sha256Hex(secret))})) {
            sharestore::ensureSchema(db);
            // With a key the old share is live: only the invitation's migrated limit can refuse.
            refused = run(db, QStringLiteral("UPDATE share SET id_key=randomblob(16) WHERE id='S'"), {})
                && !claim(db, secret, deviceKey("KEY-NEW"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return refused;
}

void furtherShareChecks(QSqlDatabase &db, CheckTally &tally)
{
    const QString s2 = albumShare(db, QStringLiteral("δοκιμή 2"));
    const QByteArray j = invite(db, s2, 2);
    claim(db, j, deviceKey("KEY-A"));
    claim(db, j, deviceKey("KEY-A"));
    reportCheck(tally, !s2.isEmpty() && sharestore::guestCount(db, s2) == 1 && inviteUsed(db, j) == 1,
                QStringLiteral("9a idempotent re-claim ΔΕΝ αυξάνει used (1 συσκευή, used=1)"));
    reportCheck(tally, claim(db, j, deviceKey("KEY-B")) && inviteUsed(db, j) == 2,
                QStringLiteral("9b δεύτερη ΝΕΑ συσκευή → used=2"));
    reportCheck(tally, !j.isEmpty() && !claim(db, j, deviceKey("KEY-C")),
                QStringLiteral("9c τρίτη συσκευή σε cap=2 → άρνηση (όριο συνδέσμου, όχι μοιράσματος 5)"));

    const QByteArray k = invite(db, s2);
    reportCheck(tally, !k.isEmpty() && expireShare(db, s2) && !claim(db, k, deviceKey("KEY-Z")),
                QStringLiteral("10 πρόσκληση σε ΛΗΓΜΕΝΟ μοίρασμα → άρνηση (in-txn shareLive)"));
    reportCheck(tally, !sharestore::revokeShare(db, QStringLiteral("no-such-share")),
                QStringLiteral("11 revokeShare(άγνωστο id) → false"));

    const QString s3 = albumShare(db, QStringLiteral("δοκιμή 3"));
    claim(db, invite(db, s3), deviceKey("DEV-M"));
    reportCheck(tally, sharestore::isGuest(db, s3, deviceKey("DEV-M")), QStringLiteral("13a ζωντανό μοίρασμα + μέλος → true"));
    reportCheck(tally, !s3.isEmpty() && !sharestore::isGuest(db, s3, deviceKey("DEV-X")),
                QStringLiteral("13b μη-μέλος → false"));
    reportCheck(tally, !s3.isEmpty() && expireShare(db, s3) && !sharestore::isGuest(db, s3, deviceKey("DEV-M")),
                QStringLiteral("13c ληγμένο μοίρασμα + μέλος → false (η ακριβής τρύπα του C1)"));
    reportCheck(tally,
                !s3.isEmpty() && run(db, QStringLiteral("UPDATE share SET expires=0, revoked=1 WHERE id=?"), {s3})
                    && !sharestore::isGuest(db, s3, deviceKey("DEV-M")),
                QStringLiteral("13d ανακληθέν μοίρασμα + μέλος → false"));

    const QString labelled = albumShare(db, QStringLiteral("με ετικέτα"));
    const QByteArray forHelen = invite(db, labelled, 5, QStringLiteral("Ελένη"));
    const bool first = claim(db, forHelen, deviceKey("DEV-L"));
    const bool again = claim(db, forHelen, deviceKey("DEV-L"));
    const QString viaLabel = cell(db, QStringLiteral("SELECT via_label FROM share_guest WHERE device_key=?"),
                                  {deviceKey("DEV-L")}, noRow)
                                 .toString();
    reportCheck(tally, first && again && viaLabel == QStringLiteral("Ελένη"),
                QStringLiteral("14 η ετικέτα «Ελένη» γράφεται στη συσκευή και η δεύτερη αξίωση δεν την αλλάζει"));
    reportCheck(tally, oldInviteStaysClosed(),
                QStringLiteral("12 η παλιά πρόσκληση που εξαργύρωσε ήδη ο Πέτρος δεν ξανανοίγει μετά τη μετάβαση"));
}

void derivedKeyChecks(QSqlDatabase &db, CheckTally &tally)
{
    const QByteArray seed = hkdfSha256(derivationKeyMaterial(), homeKeySalt(), derivationInfo());
    const QByteArray p = ed25519PublicFromSeed(seed);
    const QString d = QString::fromLatin1(p.toBase64());
    const QString f = albumShare(db, QStringLiteral("του φίλου"));
    QString got;
    const bool claimed = claim(db, invite(db, f, 5, QStringLiteral("Άννα")), d, &got);
    reportCheck(tally, p.size() == 32 && claimed && got == f && guestColumn(db, f, d, QStringLiteral("name")).isEmpty(),
                QStringLiteral("Φ1 αξίωση με το ΠΑΡΑΓΩΓΟ κλειδί περνά, και η αξίωση δεν γράφει κανένα όνομα"));

    const QByteArray transcript = clientAuthLabel + QByteArray(16, '\x55') + QByteArray(32, '\x66') + p;
    const QByteArray signature = signEd25519(seed, transcript);
    reportCheck(tally, signature.size() == 64 && verifyEd25519(p, transcript, signature),
                QStringLiteral("Φ2 η υπογραφή του παράγωγου κλειδιού απαντά στην πρόκληση (κρίνεται κλειδί, όχι όνομα)"));
    const QByteArray otherKey = ed25519PublicFromSeed(QByteArray(32, '\x77'));
    reportCheck(tally,
                otherKey.size() == 32 && signature.size() == 64 && !verifyEd25519(otherKey, transcript, signature)
                    && !verifyEd25519(p, transcript + '\x00', signature),
                QStringLiteral("Φ2b άλλο κλειδί ή πειραγμένο transcript → άρνηση"));
    reportCheck(tally,
                serverAuthLabel == QByteArrayLiteral("velmora/auth/server/v1")
                    && clientAuthLabel == QByteArrayLiteral("velmora/auth/client/v1"),
                QStringLiteral("Φ2c τα προθέματα των υπογραφών είναι ΑΚΡΙΒΩΣ αυτά που ξέρει και το κινητό"));

    sharestore::touchGuest(db, f, d, QString());
    reportCheck(tally, claimed && guestColumn(db, f, d, QStringLiteral("name")).isEmpty(),
                QStringLiteral("Φ3 hello χωρίς όνομα → η γραμμή μένει ανώνυμη (τίποτα δεν επινοείται)"));
    sharestore::touchGuest(db, f, d, QStringLiteral("Phone"));
    sharestore::touchGuest(db, f, d, QStringLiteral("Μάρκος"));
    reportCheck(tally,
                guestColumn(db, f, d, QStringLiteral("name")) == QStringLiteral("Phone")
                    && guestColumn(db, f, d, QStringLiteral("via_label")) == QStringLiteral("Άννα"),
                QStringLiteral("Φ4 το γενικό «Phone» γράφεται μία φορά· δεύτερο όνομα δεν το αλλάζει, η ετικέτα του "
                               "ιδιοκτήτη μένει"));
}

} // namespace

void reportCheck(CheckTally &tally, bool pass, const QString &label)
{
    if (pass)
        ++tally.passed;
    else
        ++tally.failed;
    qInfo().noquote() << (pass ? QStringLiteral("  ok  ") : QStringLiteral(" FAIL ")) << label;
}

CheckTally inviteChecks(QSqlDatabase &db)
{
    CheckTally tally;
    mainShareChecks(db, tally);
    furtherShareChecks(db, tally);
    inviteLinkChecks(tally);
    inviteVectorChecks(tally);
    derivedKeyChecks(db, tally);
    return tally;
}

int runInviteTest(const Context &)
{
    // Its own folder: the library, the settings and the remote's identity are never touched.
    const std::unique_ptr<QTemporaryDir> folder = ownTemporaryFolder(QStringLiteral("velmora-invitetest"));
    const QString name = QStringLiteral("invitetest");
    CheckTally tally;
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (folder) {
            db.setDatabaseName(folder->filePath(QStringLiteral("t.db")));
            opened = db.open();
        }
        if (opened) {
            sharestore::ensureSchema(db);
            tally = inviteChecks(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!opened) {
        qWarning().noquote() << QStringLiteral("δεν άνοιξε");
        return failed;
    }
    qInfo().noquote() << QStringLiteral("\n%1 πέρασαν, %2 απέτυχαν").arg(tally.passed).arg(tally.failed);
    return tally.failed == 0 ? passed : failed;
}

} // namespace velmora::selftest
