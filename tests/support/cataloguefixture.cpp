#include "cataloguefixture.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace velmora::test {

namespace {

bool runScript(const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VELMORA_TEST_SCRIPTS "/make-catalogue.py")} + arguments);
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning().noquote() << "make-catalogue.py failed:" << script.readAll();
        return false;
    }
    return true;
}

} // namespace

CatalogueKey makeCatalogueKey(const QString &folder, const QString &stem)
{
    CatalogueKey key;
    key.privatePem = folder + QLatin1Char('/') + stem + QStringLiteral(".pem");
    const QString publicPath = folder + QLatin1Char('/') + stem + QStringLiteral(".pub");
    if (!runScript({QStringLiteral("genkey"), key.privatePem, publicPath}))
        return key;
    QFile file(publicPath);
    if (file.open(QIODevice::ReadOnly))
        key.publicKey = file.readAll();
    return key;
}

bool signCatalogue(const CatalogueKey &key, const QString &path, const QString &sigPath)
{
    QStringList arguments{QStringLiteral("sign"), key.privatePem, path};
    if (!sigPath.isEmpty())
        arguments << sigPath;
    return runScript(arguments);
}

bool writeCatalogue(const CatalogueKey &key, const QString &path, const QStringList &arguments)
{
    return runScript(QStringList{QStringLiteral("write"), key.privatePem, path} + arguments);
}

} // namespace velmora::test
