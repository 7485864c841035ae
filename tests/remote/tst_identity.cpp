#include "common/constants.h"
#include "remote/identity.h"
#include "remote/identitydevice.h"
#include "remote/identitytls.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <ctime>
#include <memory>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

const QString keyName = QStringLiteral("remote-identity.key");
const QString certName = QStringLiteral("remote-tls-cert.pem");
const QString tlsKeyName = QStringLiteral("remote-tls-key.pem");

// RFC 8032, section 7.1, test 1 (the empty message).
const QByteArray rfcSecret = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray rfcPublic = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const QByteArray rfcSignature = QByteArray::fromHex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

int creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(0666 & ~mask);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool anyTemporaryLeft(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.new")}, QDir::Files | QDir::Dirs | QDir::Hidden).isEmpty();
}

QByteArray qtDigest(const QByteArray &certPem)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(certPem, QSsl::Pem);
    return certs.isEmpty() ? QByteArray() : certs.first().digest(QCryptographicHash::Sha256);
}

bool warned(const QString &text)
{
    for (const QString &line : test::collectedWarnings())
        if (line.contains(text))
            return true;
    return false;
}

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Certificate parseCertificate(const QByteArray &pem)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
}

Pkey parsePrivateKey(const QByteArray &pem)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
}

std::time_t timeOf(const ASN1_TIME *time)
{
    struct tm parts = {};
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return -1;
    return timegm(&parts);
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void identities_data();
    void identities();
    void certificateFields();
    void signatures_data();
    void signatures();
    void transcriptRoundTrip();
    void fingerprint_data();
    void fingerprint();
    void atomicSave_data();
    void atomicSave();
    void labels();
};

// Each row sets up the settings folder as an earlier start (or a crash, or a broken disk) left it,
// then starts the identities there, then starts them once more: whatever was saved must come back.
void TestIdentity::identities_data()
{
    QTest::addColumn<QString>("deviceBefore"); // none, minted, padded, 31 bytes, 33 bytes, empty
    QTest::addColumn<QString>("tlsBefore");    // none, minted, cert only, key only, no certificate
    QTest::addColumn<bool>("leftovers");       // ".new" files of an interrupted write lie beside
    QTest::addColumn<QString>("place");        // writable, unwritable, key blocked, cert blocked
    QTest::addColumn<bool>("deviceKept");
    QTest::addColumn<bool>("pairKept");
    QTest::addColumn<QString>("warning");

    QTest::newRow("first start mints both") << "none" << "none" << false << "writable" << false << false << "";
    QTest::newRow("second start reloads both") << "minted" << "minted" << false << "writable" << true << true << "";
    QTest::newRow("key text with blank lines and spaces around it is accepted")
        << "padded" << "minted" << false << "writable" << true << true << "";
    QTest::newRow("key file of 31 bytes is re-minted") << "31 bytes" << "minted" << false << "writable" << false << true << "";
    QTest::newRow("key file of 33 bytes is re-minted") << "33 bytes" << "minted" << false << "writable" << false << true << "";
    QTest::newRow("empty key file is re-minted") << "empty" << "minted" << false << "writable" << false << true << "";
    QTest::newRow("cert without its key makes a new pair")
        << "minted" << "cert only" << false << "writable" << true << false << "";
    QTest::newRow("key without its cert makes a new pair")
        << "minted" << "key only" << false << "writable" << true << false << "";
    QTest::newRow("cert file holding no certificate makes a new pair")
        << "minted" << "no certificate" << false << "writable" << true << false << "";
    QTest::newRow("leftover temporaries are removed before writing")
        << "none" << "none" << true << "writable" << false << false << "";
    QTest::newRow("unwritable folder: keys serve this run, next start differs")
        << "none" << "none" << false << "unwritable" << false << false
        << "identity: could not persist the key at";
    QTest::newRow("key path blocked: the cert is not written either")
        << "minted" << "none" << false << "key blocked" << true << false << "tls-identity: could not persist the key";
    QTest::newRow("cert path blocked: the key just written is removed")
        << "minted" << "none" << false << "cert blocked" << true << false
        << "tls-identity: could not persist the certificate";
}

void TestIdentity::identities()
{
    QFETCH(QString, deviceBefore);
    QFETCH(QString, tlsBefore);
    QFETCH(bool, leftovers);
    QFETCH(QString, place);
    QFETCH(bool, deviceKept);
    QFETCH(bool, pairKept);
    QFETCH(QString, warning);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QString folder = temp.filePath(QStringLiteral("settings"));
    if (place == QLatin1String("unwritable")) {
        // A regular file where the folder's parent should be: nothing can be made below it, even
        // for a user who may write anywhere.
        QVERIFY(writeFile(temp.filePath(QStringLiteral("blocker")), "x"));
        folder = temp.filePath(QStringLiteral("blocker/settings"));
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    const QString keyPath = QDir(folder).filePath(keyName);
    const QString certPath = QDir(folder).filePath(certName);
    const QString tlsKeyPath = QDir(folder).filePath(tlsKeyName);

    QByteArray publicBefore;
    QByteArray fingerprintBefore;
    if (deviceBefore != QLatin1String("none")) {
        const DeviceIdentity earlier = loadDeviceIdentity(folder);
        QVERIFY(earlier.isUsable());
        publicBefore = earlier.publicKey;
        const QByteArray text = readAll(keyPath);
        QCOMPARE(text.size(), 45);
        if (deviceBefore == QLatin1String("padded"))
            QVERIFY(writeFile(keyPath, "\n\n   " + text.trimmed() + "  \r\n\n", 0600));
        else if (deviceBefore == QLatin1String("31 bytes"))
            QVERIFY(writeFile(keyPath, QByteArray(31, 'a').toBase64() + '\n', 0644));
        else if (deviceBefore == QLatin1String("33 bytes"))
            QVERIFY(writeFile(keyPath, QByteArray(33, 'a').toBase64() + '\n', 0644));
        else if (deviceBefore == QLatin1String("empty"))
            QVERIFY(writeFile(keyPath, QByteArray(), 0644));
    }
    if (tlsBefore != QLatin1String("none")) {
        const TlsIdentity earlier(folder, certName, tlsKeyName);
        QVERIFY(earlier.isUsable());
        fingerprintBefore = earlier.fingerprint();
        if (tlsBefore == QLatin1String("cert only"))
            QVERIFY(QFile::remove(tlsKeyPath));
        else if (tlsBefore == QLatin1String("key only"))
            QVERIFY(QFile::remove(certPath));
        else if (tlsBefore == QLatin1String("no certificate"))
            QVERIFY(writeFile(certPath, "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"));
    }
    if (leftovers) {
        for (const QString &path : {keyPath, certPath, tlsKeyPath})
            QVERIFY(writeFile(path + QStringLiteral(".new"), "half a key from a crash", 0644));
    }
    if (place == QLatin1String("key blocked"))
        QVERIFY(QDir().mkpath(tlsKeyPath));
    if (place == QLatin1String("cert blocked"))
        QVERIFY(QDir().mkpath(certPath));

    test::WarningCollector warnings;
    const DeviceIdentity device = loadDeviceIdentity(folder);
    const TlsIdentity tls(folder, certName, tlsKeyName);

    // Whatever happened to the files, this run has both identities.
    QVERIFY(device.isUsable());
    QVERIFY(device.unavailableReason.isEmpty());
    QCOMPARE(ed25519PublicKey(device.privateKey), device.publicKey);
    QVERIFY(tls.isUsable());
    QCOMPARE(tls.fingerprint(), qtDigest(tls.certPem()));
    QCOMPARE(device.publicKey == publicBefore, deviceKept);
    QCOMPARE(tls.fingerprint() == fingerprintBefore, pairKept);

    if (warning.isEmpty())
        QVERIFY2(test::collectedWarnings().isEmpty(), qPrintable(test::collectedWarnings().join('\n')));
    else
        QVERIFY2(warned(warning), qPrintable(test::collectedWarnings().join('\n')));
    if (place == QLatin1String("unwritable")) {
        QVERIFY(warned(QStringLiteral("\"%1\"").arg(keyPath)));
        QVERIFY(warned(QStringLiteral("tls-identity: could not persist the key")));
    }

    const bool deviceSaved = place != QLatin1String("unwritable");
    const bool pairSaved = place == QLatin1String("writable");
    if (deviceSaved) {
        const QByteArray text = readAll(keyPath);
        QCOMPARE(QByteArray::fromBase64(text.trimmed()), device.privateKey);
        // A key that was read is left as it was; a new one is written whole and owner-only.
        if (!deviceKept) {
            QCOMPARE(text, device.privateKey.toBase64() + '\n');
            QCOMPARE(modeOf(keyPath), 0600);
        }
    } else {
        QVERIFY(!QFile::exists(keyPath));
    }
    if (pairSaved) {
        QCOMPARE(readAll(certPath), tls.certPem());
        QCOMPARE(readAll(tlsKeyPath), tls.keyPem());
        QCOMPARE(modeOf(tlsKeyPath), 0600);
    } else if (place == QLatin1String("key blocked")) {
        QVERIFY(QFileInfo(tlsKeyPath).isDir());
        QVERIFY(!QFile::exists(certPath));
    } else if (place == QLatin1String("cert blocked")) {
        QVERIFY(QFileInfo(certPath).isDir());
        QVERIFY(!QFile::exists(tlsKeyPath));
    }
    if (QFileInfo(folder).isDir())
        QVERIFY2(!anyTemporaryLeft(folder), qPrintable(QDir(folder).entryList(QDir::AllEntries).join(' ')));

    // The next start sees what was saved, and only that.
    const DeviceIdentity nextDevice = loadDeviceIdentity(folder);
    const TlsIdentity nextTls(folder, certName, tlsKeyName);
    QVERIFY(nextDevice.isUsable());
    QVERIFY(nextTls.isUsable());
    QCOMPARE(nextDevice.publicKey == device.publicKey, deviceSaved);
    QCOMPARE(nextTls.fingerprint() == tls.fingerprint(), pairSaved);
}

void TestIdentity::certificateFields()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const std::time_t before = std::time(nullptr);
    const TlsIdentity listener(temp.path(), certName, tlsKeyName);
    const std::time_t after = std::time(nullptr);
    QVERIFY(listener.isUsable());

    QVERIFY(listener.certPem().startsWith("-----BEGIN CERTIFICATE-----\n"));
    QCOMPARE(listener.certPem().count("-----BEGIN "), 1);
    // PKCS#8, unencrypted: not the "EC PRIVATE KEY" form, not "ENCRYPTED PRIVATE KEY".
    QVERIFY(listener.keyPem().startsWith("-----BEGIN PRIVATE KEY-----\n"));
    QCOMPARE(listener.keyPem().count("-----BEGIN "), 1);

    const Certificate cert = parseCertificate(listener.certPem());
    QVERIFY(cert);
    X509 *x = cert.get();
    QCOMPARE(X509_get_version(x), 2L);

    int64_t serial = 0;
    QCOMPARE(ASN1_INTEGER_get_int64(&serial, X509_get0_serialNumber(x)), 1);
    QVERIFY(serial >= int64_t(before) && serial <= int64_t(after));
    const std::time_t notBefore = timeOf(X509_get0_notBefore(x));
    QVERIFY(notBefore >= before && notBefore <= after);
    int days = -1;
    int seconds = -1;
    QCOMPARE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
    QCOMPARE(int64_t(days) * 86400 + seconds, int64_t(630720000));

    const X509_NAME *subject = X509_get_subject_name(x);
    QCOMPARE(X509_NAME_entry_count(subject), 1);
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, 0);
    QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(entry);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)),
             QByteArray("Velmora"));
    QCOMPARE(X509_NAME_cmp(X509_get_issuer_name(x), subject), 0);
    QCOMPARE(X509_get_ext_count(x), 0);
    QCOMPARE(X509_get_signature_nid(x), NID_ecdsa_with_SHA256);

    EVP_PKEY *publicKey = X509_get0_pubkey(x);
    QVERIFY(publicKey);
    QCOMPARE(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_EC);
    char group[64] = {};
    size_t groupLength = 0;
    QCOMPARE(EVP_PKEY_get_utf8_string_param(publicKey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength), 1);
    QCOMPARE(QByteArray(group), QByteArray("prime256v1"));
    QCOMPARE(X509_verify(x, publicKey), 1); // self-signed by its own key

    const Pkey privateKey = parsePrivateKey(listener.keyPem());
    QVERIFY(privateKey);
    QCOMPARE(X509_check_private_key(x, privateKey.get()), 1);
    QCOMPARE(certificateDigest(x), listener.fingerprint());
    QCOMPARE(listener.fingerprint().size(), 32);

    // The listener is configured from these texts, the key read as an EC private key.
    QVERIFY(!QSslKey(listener.keyPem(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey).isNull());
    QCOMPARE(qtDigest(listener.certPem()), listener.fingerprint());

    // The carrier's identity in the same folder is a pair of its own.
    const TlsIdentity carrier(temp.path(), QStringLiteral("remote-link-cert.pem"), QStringLiteral("remote-link-key.pem"));
    QVERIFY(carrier.isUsable());
    QVERIFY(carrier.fingerprint() != listener.fingerprint());
    QVERIFY(carrier.keyPem() != listener.keyPem());
}

void TestIdentity::signatures_data()
{
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("valid");

    QByteArray flippedSignature = rfcSignature;
    flippedSignature[10] = char(flippedSignature.at(10) ^ 0x01);
    QByteArray flippedKey = rfcPublic;
    flippedKey[0] = char(flippedKey.at(0) ^ 0x01);

    QTest::newRow("published vector") << rfcPublic << QByteArray() << rfcSignature << true;
    QTest::newRow("other message") << rfcPublic << QByteArray("x") << rfcSignature << false;
    QTest::newRow("signature with one bit changed") << rfcPublic << QByteArray() << flippedSignature << false;
    QTest::newRow("other key") << flippedKey << QByteArray() << rfcSignature << false;
    QTest::newRow("key of 31 bytes") << rfcPublic.left(31) << QByteArray() << rfcSignature << false;
    QTest::newRow("key of 33 bytes") << rfcPublic + '\0' << QByteArray() << rfcSignature << false;
    QTest::newRow("signature of 63 bytes") << rfcPublic << QByteArray() << rfcSignature.left(63) << false;
    QTest::newRow("signature of 65 bytes") << rfcPublic << QByteArray() << rfcSignature + '\0' << false;
    QTest::newRow("all empty") << QByteArray() << QByteArray() << QByteArray() << false;
}

void TestIdentity::signatures()
{
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(bool, valid);
    QCOMPARE(verifyEd25519(publicKey, message, signature), valid);
}

void TestIdentity::transcriptRoundTrip()
{
    // Signing is deterministic and matches the published vector.
    QCOMPARE(signEd25519(rfcSecret, QByteArray()), rfcSignature);
    QCOMPARE(ed25519PublicKey(rfcSecret), rfcPublic);
    for (const QByteArray &badKey : {QByteArray(), rfcSecret.left(31), rfcSecret + 'x'}) {
        QVERIFY(signEd25519(badKey, "message").isEmpty());
        QVERIFY(ed25519PublicKey(badKey).isEmpty());
    }

    // A challenge as the login makes it, checked as a phone checks it.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const DeviceIdentity device = loadDeviceIdentity(temp.path());
    const TlsIdentity listener(temp.path(), certName, tlsKeyName);
    QVERIFY(device.isUsable());
    const QByteArray transcript = serverAuthLabel + QByteArray(16, '\x5a') + listener.fingerprint() + device.publicKey;
    QCOMPARE(transcript.size(), 102);
    const QByteArray signature = signEd25519(device.privateKey, transcript);
    QCOMPARE(signature.size(), 64);
    QVERIFY(verifyEd25519(device.publicKey, transcript, signature));
    // The same bytes under the other label are another message.
    QByteArray relabelled = transcript;
    relabelled.replace(0, clientAuthLabel.size(), clientAuthLabel);
    QVERIFY(!verifyEd25519(device.publicKey, relabelled, signature));
}

void TestIdentity::fingerprint_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("abc") << QByteArray("abc") << "BA78:16BF:8F01:CFEA";
    QTest::newRow("nothing") << QByteArray() << "E3B0:C442:98FC:1C14";
    QTest::newRow("published public key") << rfcPublic
                                          << QString::fromLatin1(QCryptographicHash::hash(rfcPublic, QCryptographicHash::Sha256)
                                                                     .left(8)
                                                                     .toHex()
                                                                     .toUpper())
                                                 .replace(QRegularExpression(QStringLiteral("(.{4})(?!$)")), QStringLiteral("\\1:"));
}

void TestIdentity::fingerprint()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(sha256Fingerprint(input), expected);
    QCOMPARE(expected.size(), 19);
}

void TestIdentity::atomicSave_data()
{
    QTest::addColumn<QString>("before"); // none, old file, leftover, no folder, folder in the way
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("mode");

    QTest::newRow("new file, owner only") << "none" << true << true << 0600;
    QTest::newRow("new file follows the creation mask") << "none" << false << true << creationMode();
    QTest::newRow("an old readable file is replaced owner-only") << "old file" << true << true << 0600;
    QTest::newRow("a leftover temporary is removed first") << "leftover" << true << true << 0600;
    QTest::newRow("missing folder fails") << "no folder" << true << false << -1;
    QTest::newRow("a folder at the path fails, leaving no temporary") << "folder in the way" << true << false << -1;
}

void TestIdentity::atomicSave()
{
    QFETCH(QString, before);
    QFETCH(bool, ownerOnly);
    QFETCH(bool, ok);
    QFETCH(int, mode);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QString path = temp.filePath(QStringLiteral("secret"));
    if (before == QLatin1String("old file"))
        QVERIFY(writeFile(path, "old content", 0644));
    else if (before == QLatin1String("leftover"))
        QVERIFY(writeFile(path + QStringLiteral(".new"), "from a crash", 0644));
    else if (before == QLatin1String("no folder"))
        path = temp.filePath(QStringLiteral("missing/secret"));
    else if (before == QLatin1String("folder in the way"))
        QVERIFY(QDir().mkpath(path));

    const QByteArray bytes("new content\n");
    QCOMPARE(saveFileAtomically(path, bytes, ownerOnly), ok);
    QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
    if (ok) {
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(modeOf(path), mode);
    } else if (before == QLatin1String("folder in the way")) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QVERIFY(!QFile::exists(path));
    }
}

void TestIdentity::labels()
{
    // The phone application holds the same bytes; a change here locks every phone out.
    QCOMPARE(serverAuthLabel, QByteArray("velmora/auth/server/v1"));
    QCOMPARE(clientAuthLabel, QByteArray("velmora/auth/client/v1"));
    QCOMPARE(serverAuthLabel.size(), 22);
    QCOMPARE(clientAuthLabel.size(), 22);
    QVERIFY(!serverAuthLabel.startsWith(clientAuthLabel));
    QVERIFY(!clientAuthLabel.startsWith(serverAuthLabel));
    for (const QByteArray &label : {serverAuthLabel, clientAuthLabel})
        for (const char c : label)
            QVERIFY(c > 0x20 && c < 0x7f);
}

VELMORA_TEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
