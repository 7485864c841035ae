// Signed catalogues for the tests, written by make-catalogue.py beside this file with a key pair the
// test makes itself.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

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

} // namespace velmora::test
