// The share store over a phone's inputs: invitation claims (the secret and the device key as sent),
// a guest's requests (album tokens, node ids, the name it gives) and the owner's invitations and
// shares (names, labels, limits), on a store with one share, its invitation and one album. No
// input but the invitation's own secret admits a device, a share never holds more than five, and
// a token turns back only into the album it was made for.
#include "fuzzsupport.h"
#include "library/schema/sharetables.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

struct Store
{
    QSqlDatabase db;
    QString share;
    QByteArray secret;
    QString album;
    QString token;
};

Store &store()
{
    // Made once and never taken down: the run ends by exit, before which the SQL driver's own
    // statics must not meet an application object going away.
    static Store &s = *[] {
        static int argc = 1;
        static char name[] = "fuzz_shareclaims";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // the SQL driver wants an application
        auto *madeOne = new Store;
        Store &made = *madeOne;
        made.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        made.db.setDatabaseName(fuzz::scratchPath(QStringLiteral("library.db")));
        if (!made.db.open())
            qFatal("no database");
        // A scratch store: nothing of it needs to outlive a crash.
        QSqlQuery(made.db).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        QSqlQuery(made.db).exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        QSqlQuery(made.db).exec(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT UNIQUE)"));
        sharestore::ensureSchema(made.db);
        made.album = QStringLiteral("/music/Ann - One");
        QSqlQuery add(made.db);
        add.prepare(QStringLiteral("INSERT INTO albums(dir) VALUES(?)"));
        add.addBindValue(made.album);
        add.exec();
        made.share = sharestore::createAlbumShare(made.db, QStringLiteral("lent"), QStringLiteral("albums"), false);
        if (made.share.isEmpty() || !sharestore::setAlbums(made.db, made.share, {made.album}))
            qFatal("no share");
        if (sharestore::createInvite(made.db, made.share, &made.secret, 86400, QStringLiteral("link"), 1000000)
            != made.share)
            qFatal("no invitation");
        made.token = sharestore::albumToken(made.db, made.share, made.album);
        return madeOne;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Store &s = store();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Fields split at NUL: the claim's secret and device key, an album token, a node id, the
    // guest's name, an invitation's label and a share's name.
    const QList<QByteArray> parts = bytes.split('\0');
    const QByteArray secret = parts.value(0);
    const QString deviceKey = QString::fromUtf8(parts.value(1));
    const QString token = QString::fromUtf8(parts.value(2));
    const QString node = QString::fromUtf8(parts.value(3));
    const QString name = QString::fromUtf8(parts.value(4));
    const QString label = QString::fromUtf8(parts.value(5));
    const QString shareName = QString::fromUtf8(parts.value(6));

    QString shareId;
    QString reason;
    if (sharestore::claimInvite(s.db, secret, deviceKey, &shareId, &reason)) {
        if (secret != s.secret || shareId != s.share || !sharestore::isGuest(s.db, s.share, deviceKey))
            __builtin_trap();
        sharestore::touchGuest(s.db, s.share, deviceKey, name);
    } else if (reason.isEmpty()) {
        __builtin_trap();
    }
    // The invitation's own secret with a key cut from the input: admitted or refused, never more
    // than five devices.
    sharestore::claimInvite(s.db, s.secret, deviceKey, &shareId, &reason);
    if (sharestore::guestCount(s.db, s.share) > 5)
        __builtin_trap();

    const QString dir = sharestore::albumDirForToken(s.db, s.share, token);
    if (!dir.isEmpty() && (dir != s.album || token.compare(s.token, Qt::CaseInsensitive) != 0))
        __builtin_trap();
    sharestore::nodePath(s.db, s.share, node);
    sharestore::pathInShare(s.db, s.share, token);
    sharestore::isGuest(s.db, token, deviceKey);

    QByteArray fresh;
    const int limit = parts.value(7).isEmpty() ? 0 : int(quint8(parts.value(7).at(0))) - 8;
    const QString made = sharestore::createInvite(s.db, s.share, &fresh, 3600, label, limit);
    if (!made.isEmpty() && (made != s.share || fresh.size() != 16))
        __builtin_trap();
    const QString other = sharestore::createAlbumShare(s.db, shareName, name, size % 2 == 0);
    if (!other.isEmpty())
        sharestore::revokeShare(s.db, other);

    // The guests the input named go again, so that the five places stay open to later inputs,
    // and what it made goes too, so that the store stays as small as it began.
    if (sharestore::guestCount(s.db, s.share) >= 5)
        sharestore::dropGuestsWithout(s.db, QSet<QString>());
    QSqlQuery tidy(s.db);
    tidy.prepare(QStringLiteral("DELETE FROM share_invite WHERE secret_hash<>?"));
    tidy.addBindValue(QString::fromLatin1(sharestore::sha256Hex(s.secret)));
    tidy.exec();
    tidy.prepare(QStringLiteral("DELETE FROM share WHERE id<>?"));
    tidy.addBindValue(s.share);
    tidy.exec();
    return 0;
}
