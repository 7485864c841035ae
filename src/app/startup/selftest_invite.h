// The parts of --invitetest: its verdict lines and tally, and the checks that need no database.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

class QSqlDatabase;

namespace velmora::selftest {

struct CheckTally
{
    int passed = 0;
    int failed = 0;
};

// "  ok  " or " FAIL ", then the label; counts the verdict.
void reportCheck(CheckTally &tally, bool pass, const QString &label);

// Every check of the mode, in its order, on an open database that holds the share tables and
// nothing else: each check sees what the earlier ones left.
CheckTally inviteChecks(QSqlDatabase &db);

// HKDF-SHA256 (RFC 5869) with an output of 32 bytes; empty when any step fails.
QByteArray hkdfSha256(const QByteArray &key, const QByteArray &salt, const QByteArray &info);
// The raw Ed25519 public key of a raw 32-byte private key; empty when it cannot be made.
QByteArray ed25519PublicFromSeed(const QByteArray &seed);

// The key a phone derives for one home: its salt (which only the phone and this test hold) and the
// two inputs this test derives from.
QByteArray homeKeySalt();
QByteArray derivationKeyMaterial();
QByteArray derivationInfo();

// The link layout, the meeting-point rule and the derivation vectors.
void inviteLinkChecks(CheckTally &tally);
void inviteVectorChecks(CheckTally &tally);

} // namespace velmora::selftest
