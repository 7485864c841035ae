// The share store: free functions on the caller's open connection to library.db. They never open
// a connection of their own, throw nothing and run on whichever thread owns the connection; the
// writers of several statements take the write lock first ("BEGIN IMMEDIATE") and roll back at
// their first failure.
#pragma once
#include "library/schema/sharetables.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::sharestore {

// ---- Shares: rows, scopes, radio, revocation ----

// 32 lower-case hexadecimal digits from the system random generator (share and node ids).
QString randomId();
// Whether any album of the library lies at the folder (a full path or a location key) or below it.
bool hasAlbumsUnder(QSqlDatabase &db, const QString &folder);

// A new share of scope "library", "folders" or "albums" (anything else is logged and taken as
// "albums"), with its own 16-byte album-token key, expiring in 30 days; the radio only for
// "library". The new id, or empty when the row was not written.
QString createAlbumShare(QSqlDatabase &db, const QString &name, const QString &scopeKind, bool allowRadio);
// The share covers the whole library from now on (its album rows go).
bool setLibraryAlbums(QSqlDatabase &db, const QString &shareId);
// The share covers exactly those of the listed album folders (location keys, as albums.dir) that
// the library knows; unknown or repeated folders are logged and skipped.
bool setAlbums(QSqlDatabase &db, const QString &shareId, const QStringList &albumDirs);
// On only for a "library" share; true when a row changed.
bool setAllowRadio(QSqlDatabase &db, const QString &shareId, bool on);

struct ShareSummary
{
    bool found = false;
    QString name;
    QString scopeKind;
    int albumCount = -1; // -1 for a "library" share and when not found
    bool allowDownload = false;
    bool allowRadio = false;
    qint64 expires = 0;
};
ShareSummary shareSummary(QSqlDatabase &db, const QString &shareId);

// Not revoked, not expired and holding its 16-byte key.
bool isLive(QSqlDatabase &db, const QString &shareId);
// True when this call revoked the share (its revision rises once); false when it was revoked
// already or does not exist.
bool revokeShare(QSqlDatabase &db, const QString &shareId);
// Empty for a "library" share; otherwise " AND albums.id IN (...:share)" for the caller to append
// to a query over albums and bind :share to the share id. An unknown id restricts, never opens.
QString scopeClause(QSqlDatabase &db, const QString &shareId);
int guestCount(QSqlDatabase &db, const QString &shareId);

// ---- Album tokens ----

// One AES-128-ECB block, no padding: 16 bytes in, 16 out. True only when every step succeeded.
bool aesBlock(const QByteArray &key, const unsigned char *in16, unsigned char *out16, bool encrypt);
// The share's 16-byte key; empty for an unknown share or a key of another length (liveness is not
// looked at).
QByteArray idKey(QSqlDatabase &db, const QString &shareId);
// The album's token in that share, 32 lower-case hex digits; empty when none can be made.
QString albumToken(QSqlDatabase &db, const QString &shareId, const QString &albumDir);
// The album folder a token names in a live share that holds the album; empty (and a throttled
// warning) when the token is refused.
QString albumDirForToken(QSqlDatabase &db, const QString &shareId, const QString &token);
// At most one warning a minute per share; the held-back refusals are counted in the next one.
void logRefusal(const QString &shareId, const QString &reason);
// The throttle's clock in milliseconds since the epoch; null puts back the system clock. Tests
// install their own; the program never does.
using MillisClock = qint64 (*)();
void setRefusalClock(MillisClock clock);

// ---- Guests and invitations ----

// Lower-case hexadecimal SHA-256, 64 characters.
QByteArray sha256Hex(const QByteArray &bytes);
// A new invitation of a live share admitting up to maxClaims devices (at least 1), for lifetime
// seconds (never when 0 or below). Returns the share id and hands the 16 secret bytes to secretOut
// (when given); only their digest is stored. Empty when nothing was stored.
QString createInvite(QSqlDatabase &db, const QString &shareId, QByteArray *secretOut, qint64 lifetimeSeconds,
                     const QString &label, int maxClaims);
// Admits the device (its 32-byte public key in standard Base64) through the invitation whose
// secret is given, in one write transaction. True when the device is a guest afterwards, with the
// share id in shareIdOut; otherwise the reason text in reasonOut and nothing written.
bool claimInvite(QSqlDatabase &db, const QByteArray &secret, const QString &deviceKey, QString *shareIdOut,
                 QString *reasonOut);
// The guest was seen now; the first non-empty name it gives stays.
void touchGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey, const QString &name);
// A guest of a live share.
bool isGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey);
// A guest of a live "library" share that allows the radio.
bool guestMayUseRadio(QSqlDatabase &db, const QString &shareId, const QString &deviceKey);
// True when the device is no guest of the share afterwards; a removal raises the share's revision,
// so invitations made before it admit no new device, and enters the device in the ledger.
bool revokeGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey);
// Drops, in one write transaction, every guest whose share id and device key (joined by a line
// feed) held does not name, and gives its invitation's place back: a claim the store kept but
// whose token was never kept (a kill between the two) leaves a guest that can never log in.
// The number dropped, or -1 when nothing could be written.
int dropGuestsWithout(QSqlDatabase &db, const QSet<QString> &held);

} // namespace velmora::sharestore
