// Signed catalogues for the tests, written by make-catalogue.py beside this file with a key pair the
// test makes itself.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QTcpServer>

namespace velmora::test {

struct CatalogueKey
{
    QString privatePem; // path of the private key
    QByteArray publicKey; // its 32 raw public bytes; empty when the pair could not be made
};

// A new Ed25519 pair in folder, named by stem.
CatalogueKey makeCatalogueKey(const QString &folder, const QString &stem = QStringLiteral("publisher"));

// Signs the file's bytes as they stand; the signature goes to sigPath (the file's path + ".sig").
bool signCatalogue(const CatalogueKey &key, const QString &path, const QString &sigPath = QString());

// Writes a catalogue at path and its signature beside it; arguments go to the script's "write" as
// they stand ("--name", "--serial", "--base" ...). False, with the script's output as a warning, when
// it fails.
bool writeCatalogue(const CatalogueKey &key, const QString &path, const QStringList &arguments);

// A whole HTTP 200 reply carrying body.
QByteArray okReply(const QByteArray &body);

// Serves catalogues on the loopback interface: each path from a table, a path answered from a list
// gives its answers in turn, the last one for ever after; any other path is 404. Counts the requests.
class CataloguePublisher : public QObject
{
public:
    QHash<QByteArray, QList<QByteArray>> answers; // whole replies, okReply(...) for one
    QList<QByteArray> asked;

    CataloguePublisher();
    bool start() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const;

private:
    QTcpServer m_server;
};

} // namespace velmora::test
