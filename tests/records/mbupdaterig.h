// What the update-run tests share: a stand-in publisher serving a signed catalogue and a packed
// fixture database, a fresh data folder and settings for each case, a record of what the download
// object told the window, and a hook that runs test code on the job thread at a named step.
#pragma once
#include "albumdbfixture.h"
#include "albumdbpublisher.h"
#include "cataloguefixture.h"
#include "common/settings.h"
#include "common/textfold.h"
#include "records/catalogue.h"
#include "records/currentdatabase.h"
#include "records/mbdownload.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/workfiles.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

// The lock timer's handler and state, without waiting ten seconds for it.
struct MbDownloadProbe
{
    static void lockWaitTick(MbDownload &d) { d.lockWaitTick(); }
    static bool lockTimerRunning(const MbDownload &d) { return d.m_lockTimer && d.m_lockTimer->isActive(); }
};

} // namespace velmora

namespace velmora::test {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString ownFold()
{
    return QString::fromLatin1(textfold::foldRulesStamp());
}

// Test code run on the job thread when it passes a named step; one hook at a time.
class StepHook
{
public:
    using Fn = std::function<void(const QByteArray &step)>;
    static void set(Fn fn)
    {
        const bool on = bool(fn);
        {
            std::lock_guard<std::mutex> lock(mutex());
            hook() = std::move(fn);
        }
        mb::setRecordsStepTest(on ? &trampoline : nullptr);
    }
    static void clear() { set({}); }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static Fn &hook()
    {
        static Fn f;
        return f;
    }
    static void trampoline(const char *step)
    {
        Fn fn;
        {
            std::lock_guard<std::mutex> lock(mutex());
            fn = hook();
        }
        if (fn)
            fn(QByteArray(step));
    }
};

// Everything the object tells the window, in the order it arrives on the GUI thread.
struct Watch
{
    explicit Watch(MbDownload &d) : mb(d)
    {
        QObject::connect(&d, &MbDownload::finished, &d, [this](bool ok, const QString &text) {
            finished.append({ok, text});
        });
        QObject::connect(&d, &MbDownload::settled, &d, [this] { ++settled; });
        QObject::connect(&d, &MbDownload::stage, &d, [this](const QString &text) { stages << text; });
        QObject::connect(&d, &MbDownload::changed, &d, [this] {
            const QString now = mb.phase() + QLatin1Char(' ') + QString::number(mb.step());
            if (mb.phase().isEmpty())
                last.clear();
            else if (now != last)
                steps << (last = now);
        });
    }
    // Waits until the job has ended with `settled`.
    bool waitSettled(int ms = 120000)
    {
        const int before = settledSeen;
        const bool ended = QTest::qWaitFor([&] { return settled > before; }, ms);
        settledSeen = settled;
        return ended;
    }
    void clear()
    {
        finished.clear();
        stages.clear();
        steps.clear();
        last.clear();
    }

    MbDownload &mb;
    QList<QPair<bool, QString>> finished;
    int settled = 0;
    int settledSeen = 0;
    QStringList stages;
    QStringList steps; // "phase step" each time either changed, e.g. "steps 3"
    QString last;
};

// The stand-in publisher with one fixture database packed and offered by a signed catalogue.
class UpdateRig
{
public:
    static constexpr const char *packedName = "records.db.zst";
    static constexpr const char *catalogueName = "catalog.json";

    // releases: generated releases beside the curated ones; extra: more arguments for the fixture.
    bool setUp(int releases, const QString &idEpoch = QStringLiteral("a1b2c3d4e5f60718"), qint64 version = 9,
               const QStringList &extra = {})
    {
        if (!dir.isValid())
            return false;
        key = makeCatalogueKey(dir.path());
        if (key.publicKey.isEmpty())
            return false;
        mb::addTrustedCatalogKeyTest(key.publicKey);
        publisher = std::make_unique<AlbumDbPublisher>();
        if (!publisher->isValid()) {
            qWarning() << publisher->error();
            return false;
        }
        plainPath = dir.path() + QStringLiteral("/published.db");
        const QStringList args = QStringList{"--id-epoch", idEpoch, "--data-version", QString::number(version),
                                             "--fold", ownFold(), "--distill", "20260307-101500"}
                                 + extra;
        if (!makeAlbumDb(plainPath, releases, args))
            return false;
        return publish(plainPath, idEpoch.left(12), version);
    }

    // Packs and offers the file at path as the published database.
    bool publish(const QString &path, QString epoch, qint64 version, QString ready = QString())
    {
        plain = readAll(path);
        if (!publisher->servePacked(QString::fromLatin1(packedName), path))
            return false;
        packed = publisher->served(QString::fromLatin1(packedName));
        base = mb::CatalogBase();
        base.schema = 11;
        base.epoch = epoch;
        base.version = version;
        base.distill = QStringLiteral("20260307-101500");
        base.url = publisher->url(QString::fromLatin1(packedName));
        base.sha256 = sha(packed);
        base.bytes = packed.size();
        base.plain_sha256 = sha(plain);
        base.plain_bytes = plain.size();
        base.fold = ownFold();
        base.ready = ready;
        return writeCatalogue();
    }

    bool writeCatalogue()
    {
        QString fields = QStringLiteral("schema=11,epoch='%1,version=%2,distill=%3,url=%4,sha256=%5,bytes=%6,"
                                        "plain_sha256=%7,plain_bytes=%8,fold='%9")
                             .arg(base.epoch)
                             .arg(base.version)
                             .arg(base.distill, base.url, base.sha256)
                             .arg(base.bytes)
                             .arg(base.plain_sha256)
                             .arg(base.plain_bytes)
                             .arg(base.fold);
        if (!base.ready.isEmpty())
            fields += QStringLiteral(",ready='") + base.ready;
        const QString path = dir.path() + QStringLiteral("/catalog.json");
        if (!test::writeCatalogue(key, path, {"--name", catalogueName, "--serial", "5", "--base", fields}))
            return false;
        return publisher->serve(QString::fromLatin1(catalogueName), readAll(path))
            && publisher->serve(QString::fromLatin1(catalogueName) + QStringLiteral(".sig"), readAll(path + ".sig"));
    }

    // A fresh data folder and empty settings; nothing is cached about the database in use.
    void reset(const QString &dataFolder = QString())
    {
        StepHook::clear();
        const QString data = dataFolder.isEmpty() ? dir.path() + QStringLiteral("/data") : dataFolder;
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        mb::setDataDir(data);
        mb::resetCurrentDatabaseCache();
        Settings s;
        s.clear();
        s.sync();
        publisher->clearFault();
        publisher->clearRequests();
        publisher->serve(QString::fromLatin1(packedName), packed);
    }

    QString catalogueUrl() const { return publisher->url(QString::fromLatin1(catalogueName)); }
    QString targetPath() const { return mb::recordsFilePath(base.epoch, base.version); }

    // mb/target as the run writes it.
    void noteTarget(const mb::CatalogBase &noted) const
    {
        Settings s;
        s.setValue(QStringLiteral("mb/target"),
                   QString::fromUtf8(QJsonDocument(noted.toJson()).toJson(QJsonDocument::Compact)));
        s.sync();
    }
    void noteTarget() const { noteTarget(base); }

    // Requests for the packed file so far: "range status" each. Qt's HTTP layer may send a request
    // once more by itself when the connection drops before it has read the answer's head; that
    // repeat of the same whole-file request is not the program's, so it is counted once.
    QStringList packedRequests() const
    {
        QStringList out;
        for (const QString &line : publisher->requests()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 3 && parts.at(0) == QLatin1Char('/') + QLatin1String(packedName)) {
                const QString request = parts.at(1) + QLatin1Char(' ') + parts.at(2);
                if (request == QLatin1String("- 200") && !out.isEmpty() && out.constLast() == request)
                    continue;
                out << request;
            }
        }
        return out;
    }

    // A marked database made current before the run, as an earlier update leaves it.
    QString installCurrent(const QString &idEpoch = QStringLiteral("99aa88bb77cc6600"), qint64 version = 3)
    {
        QDir().mkpath(mb::recordsDir());
        const QString path = mb::recordsDir() + QStringLiteral("/records-%1-v%2.db").arg(idEpoch.left(12)).arg(version);
        if (!makeAlbumDb(path, 0, {"--id-epoch", idEpoch, "--data-version", QString::number(version), "--fold",
                                   ownFold(), "--distill", "20250101-000000"}))
            return {};
        if (!mb::adoptPreparedDatabase(path, sha(readAll(path))))
            return {};
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<AlbumDbPublisher> publisher;
    CatalogueKey key;
    QString plainPath;
    QByteArray plain;
    QByteArray packed;
    mb::CatalogBase base;
};

inline bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

inline QStringList workFilesLeft()
{
    QStringList left;
    for (const QString &p : {mb::compressedPartPath(), mb::compressedOwnerPath(), mb::plainPartPath(),
                             mb::plainOwnerPath()})
        if (exists(p))
            left << QFileInfo(p).fileName();
    return left;
}

} // namespace velmora::test
