// The first run's QML files (the folder question, the collection screen with its mosaic, and the
// album database's progress line) over stand-ins of the library, the download and the estimate
// that the tests drive. Sleeves are real picture files, read through the program's thumbnail
// provider and compared by the program's own picture likeness.
#include "art/coverstore.h"
#include "art/likeness.h"
#include "art/thumbprovider.h"
#include "common/pathsforqml.h"
#include "library/pictures/windowpictures.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// The library as the first-run files see it: the music folders with the refusals of addFolder,
// the look's counters and progress, the first-run signals, and the sleeve pool. Every call the
// screens make is written down in `calls`.
class StandInLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList folders MEMBER m_folders NOTIFY foldersChanged)
    Q_PROPERTY(QStringList folderKeys MEMBER m_keys NOTIFY foldersChanged)
    Q_PROPERTY(bool settingUp MEMBER m_settingUp NOTIFY settingUpChanged)
    Q_PROPERTY(bool scanning MEMBER m_scanning NOTIFY scanningChanged)
    Q_PROPERTY(QString scanPhase MEMBER m_scanPhase NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanDone MEMBER m_scanDone NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanTotal MEMBER m_scanTotal NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanEtaSec MEMBER m_scanEtaSec NOTIFY scanProgressChanged)
    Q_PROPERTY(int foundFiles MEMBER m_foundFiles NOTIFY foundChanged)
    Q_PROPERTY(int foundAlbums MEMBER m_foundAlbums NOTIFY foundChanged)
    Q_PROPERTY(int foundArtists MEMBER m_foundArtists NOTIFY foundChanged)
    Q_PROPERTY(int foundIdentified MEMBER m_foundIdentified NOTIFY foundChanged)
    Q_PROPERTY(qint64 buildDone MEMBER m_buildDone NOTIFY buildProgressChanged)
    Q_PROPERTY(qint64 buildTotal MEMBER m_buildTotal NOTIFY buildProgressChanged)
    Q_PROPERTY(QString prepProblem MEMBER m_prepProblem NOTIFY prepProblemChanged)
    // What the test controls: the drive check, a refused write, the rows' facts by key, the sleeve
    // pool, and likeness answers that stand for the library's own.
    Q_PROPERTY(bool checkingDrives MEMBER m_checkingDrives NOTIFY standInChanged)
    Q_PROPERTY(bool refuseWrite MEMBER m_refuseWrite NOTIFY standInChanged)
    Q_PROPERTY(QVariantMap infos MEMBER m_infos NOTIFY standInChanged)
    Q_PROPERTY(QStringList pool MEMBER m_pool NOTIFY standInChanged)
    Q_PROPERTY(QVariantMap likeness MEMBER m_likeness NOTIFY standInChanged)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY standInChanged)
    Q_PROPERTY(int infoAsked MEMBER m_infoAsked NOTIFY standInChanged)

public:
    Q_INVOKABLE void reset()
    {
        m_folders.clear();
        m_keys.clear();
        m_nextKey = 1;
        m_settingUp = m_scanning = m_checkingDrives = m_refuseWrite = false;
        m_scanPhase.clear();
        m_scanDone = m_scanTotal = 0;
        m_scanEtaSec = -1;
        m_foundFiles = m_foundAlbums = m_foundArtists = m_foundIdentified = 0;
        m_buildDone = m_buildTotal = 0;
        m_prepProblem.clear();
        m_infos.clear();
        m_pool.clear();
        m_likeness.clear();
        m_calls.clear();
        m_infoAsked = 0;
        emit foldersChanged();
        emit settingUpChanged();
        emit scanningChanged();
        emit scanProgressChanged();
        emit foundChanged();
        emit buildProgressChanged();
        emit prepProblemChanged();
        emit standInChanged();
    }

    // The refusals in the library's order; an accepted folder is saved, announced and read.
    Q_INVOKABLE void addFolder(const QString &path)
    {
        note(QStringLiteral("addFolder ") + path);
        const QString clean = QDir::cleanPath(path);
        if (clean.isEmpty())
            return;
        if (m_checkingDrives) {
            emit saveFailed(QStringLiteral("Velmora is checking your drives. Try again in a moment."));
            return;
        }
        if (m_folders.contains(clean))
            return;
        if (clean == QLatin1String("/")) {
            emit saveFailed(QStringLiteral("That is the whole disk. Choose the folder your music is in."));
            return;
        }
        for (const QString &f : std::as_const(m_folders)) {
            if (clean.startsWith(f + QLatin1Char('/'))) {
                emit saveFailed(QStringLiteral("That folder is already inside %1.").arg(f));
                return;
            }
        }
        if (m_refuseWrite) {
            emit saveFailed(QStringLiteral("Not saved: the new music folder. The library was busy. Please try again in a moment."));
            return;
        }
        for (int i = int(m_folders.size()) - 1; i >= 0; --i) {
            if (m_folders.at(i).startsWith(clean + QLatin1Char('/'))) {
                m_folders.removeAt(i);
                m_keys.removeAt(i);
            }
        }
        m_folders << clean;
        m_keys << QStringLiteral("@%1/").arg(m_nextKey++);
        m_settingUp = true;
        emit foldersChanged();
        emit settingUpChanged();
    }
    Q_INVOKABLE void removeFolder(const QString &keyOrPath)
    {
        note(QStringLiteral("removeFolder ") + keyOrPath);
        const bool byKey = keyOrPath.startsWith(QLatin1Char('@'));
        bool gone = false;
        for (int i = int(m_folders.size()) - 1; i >= 0; --i) {
            if ((byKey ? m_keys.at(i) : m_folders.at(i)) == keyOrPath) {
                m_folders.removeAt(i);
                m_keys.removeAt(i);
                gone = true;
            }
        }
        if (!gone)
            return;
        m_settingUp = !m_folders.isEmpty();
        emit foldersChanged();
        emit settingUpChanged();
    }
    Q_INVOKABLE QVariantMap folderInfo(const QString &keyOrPath)
    {
        ++m_infoAsked;
        emit standInChanged();
        return m_infos.value(keyOrPath).toMap();
    }
    Q_INVOKABLE int foundCoverCount() const { return int(m_pool.size()); }
    Q_INVOKABLE QString someCover() const
    {
        if (m_pool.isEmpty())
            return {};
        return m_pool.at(int(QRandomGenerator::global()->bounded(qint64(m_pool.size()))));
    }
    // The program's own likeness, unless the test has fixed the answer for this picture.
    Q_INVOKABLE int coverOnWall(const QString &url, const QStringList &shown)
    {
        if (m_likeness.contains(url))
            return shown.contains(url) ? 1 : m_likeness.value(url).toInt();
        return WindowPictures::coverOnWall(url, shown);
    }

signals:
    void foldersChanged();
    void settingUpChanged();
    void scanningChanged();
    void scanProgressChanged();
    void foundChanged();
    void buildProgressChanged();
    void prepProblemChanged();
    void standInChanged();
    void saveFailed(const QString &message);
    void walking(int folders, const QString &where);
    void walkSleeve(const QString &cover);
    void found(const QString &cover, const QString &artist, const QString &title, const QString &base, const QString &accent);

private:
    void note(const QString &call)
    {
        m_calls << call;
        emit standInChanged();
    }

    QStringList m_folders, m_keys;
    int m_nextKey = 1;
    bool m_settingUp = false, m_scanning = false, m_checkingDrives = false, m_refuseWrite = false;
    QString m_scanPhase;
    int m_scanDone = 0, m_scanTotal = 0, m_scanEtaSec = -1;
    int m_foundFiles = 0, m_foundAlbums = 0, m_foundArtists = 0, m_foundIdentified = 0;
    qint64 m_buildDone = 0, m_buildTotal = 0;
    QString m_prepProblem;
    QVariantMap m_infos, m_likeness;
    QStringList m_pool, m_calls;
    int m_infoAsked = 0;
};

// The album database's download as the first-run screen reads it; "Try again" is counted.
class StandInDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active MEMBER active NOTIFY changed)
    Q_PROPERTY(bool failed MEMBER failed NOTIFY changed)
    Q_PROPERTY(QString errorText MEMBER errorText NOTIFY changed)
    Q_PROPERTY(QString stageText MEMBER stageText NOTIFY changed)
    Q_PROPERTY(qint64 bytesHave MEMBER bytesHave NOTIFY changed)
    Q_PROPERTY(qint64 bytesTotal MEMBER bytesTotal NOTIFY changed)
    Q_PROPERTY(QString phase MEMBER phase NOTIFY changed)
    Q_PROPERTY(int step MEMBER step NOTIFY changed)
    Q_PROPERTY(bool verifying MEMBER verifying NOTIFY changed)
    Q_PROPERTY(bool errorOffersCheck MEMBER errorOffersCheck NOTIFY changed)
    Q_PROPERTY(int retries MEMBER retries NOTIFY changed)
public:
    bool active = false, failed = false, verifying = false, errorOffersCheck = true;
    QString errorText, stageText, phase;
    qint64 bytesHave = 0, bytesTotal = 0;
    int step = 0, retries = 0;
    Q_INVOKABLE void retry()
    {
        ++retries;
        emit changed();
    }
    Q_INVOKABLE void reset()
    {
        active = failed = verifying = false;
        errorOffersCheck = true;
        errorText.clear();
        stageText.clear();
        phase.clear();
        bytesHave = bytesTotal = 0;
        step = retries = 0;
        emit changed();
    }
signals:
    void changed();
};

class StandInWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
public:
    QString text;
signals:
    void changed();
};

// A w×h picture of random grey blocks: pictures made from different seeds never look alike to
// the likeness, while one seed always gives the same picture.
QImage blocks(quint32 seed, int side)
{
    QRandomGenerator rng(seed);
    QImage img(side, side, QImage::Format_RGB32);
    const int block = side / 8;
    for (int by = 0; by < 8; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            const int g = int(rng.bounded(256));
            for (int y = by * block; y < (by + 1) * block; ++y)
                for (int x = bx * block; x < (bx + 1) * block; ++x)
                    img.setPixel(x, y, qRgb(g, g, g));
        }
    }
    return img;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    const quint32 n = quint32(data.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    const QByteArray body = QByteArray(type) + data;
    out += body;
    const quint32 crc = crc32(body);
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
}

// A valid PNG that declares 60000×60000 pixels and holds one row: decoded raw it would need
// over ten gigabytes.
QByteArray vastPng()
{
    QByteArray ihdr;
    const quint32 side = 60000;
    for (int i = 0; i < 2; ++i)
        ihdr.append(char(side >> 24)).append(char(side >> 16)).append(char(side >> 8)).append(char(side));
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray packed = qCompress(QByteArray(1 + 60000, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", {});
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

qint64 plentyFree(const QString &)
{
    return qint64(100) << 30;
}

class Helpers : public QObject
{
    Q_OBJECT
public:
    QTemporaryDir temp;
    QQmlEngine *engine = nullptr;
    StandInWatch *watch = nullptr;
    std::unique_ptr<LogCollector> log;
    int made = 0;

    QString fresh(const QString &name) { return temp.filePath(QStringLiteral("%1-%2").arg(++made).arg(name)); }

    // A folder on disk, for a typed path.
    Q_INVOKABLE QString makeFolder(const QString &name)
    {
        const QString p = temp.filePath(name);
        return QDir().mkpath(p) ? p : QString();
    }
    // n sleeves, each a picture of its own, as file URLs.
    Q_INVOKABLE QStringList sleeves(int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            const QString p = fresh(QStringLiteral("sleeve.png"));
            const int seed = made * 7919 + 1;
            if (!blocks(quint32(seed), 96).save(p, "PNG"))
                return {};
            out << QUrl::fromLocalFile(p).toString();
        }
        return out;
    }
    // The discs of a box: one picture under n file names.
    Q_INVOKABLE QStringList boxCopies(int n)
    {
        const QImage same = blocks(4242, 96);
        QStringList out;
        for (int i = 0; i < n; ++i) {
            const QString p = fresh(QStringLiteral("cd%1.png").arg(i + 1));
            if (!same.save(p, "PNG"))
                return {};
            out << QUrl::fromLocalFile(p).toString();
        }
        return out;
    }
    Q_INVOKABLE QString brokenSleeve()
    {
        const QString p = fresh(QStringLiteral("broken.jpg"));
        return writeBytes(p, QByteArray("\xff\xd8\xff\xe0 not a picture after all", 29)) ? QUrl::fromLocalFile(p).toString()
                                                                                         : QString();
    }
    Q_INVOKABLE QString vastSleeve()
    {
        const QString p = fresh(QStringLiteral("vast.png"));
        return writeBytes(p, vastPng()) ? QUrl::fromLocalFile(p).toString() : QString();
    }
    // The estimate, or none, as while the program quits.
    Q_INVOKABLE void setWatch(bool present)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("setupWatch"), present ? watch : nullptr);
    }
    Q_INVOKABLE void setLocale(const QString &name) { QLocale::setDefault(QLocale(name)); }
    Q_INVOKABLE void collectLog()
    {
        if (!log)
            log = std::make_unique<LogCollector>(LogCollector::PassOn::Critical);
        LogCollector::clear();
    }
    Q_INVOKABLE int logCount(const QString &containing) const { return LogCollector::count(containing); }
};

class Setup : public QObject
{
    Q_OBJECT
    StandInLibrary m_library;
    StandInDownload m_mbdl;
    StandInWatch m_watch;
    PathsForQml m_paths;
    Helpers m_helpers;

public slots:
    void applicationAvailable()
    {
        // Counts group by the listener's locale; the tables are written for an English one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setFreeSpaceProbe(&plentyFree);
        WindowPictures::setSleeveHasher(&art::sleeveLikenessHash);
        if (!m_helpers.temp.isValid())
            qFatal("no temporary folder for the sleeves");
        m_helpers.watch = &m_watch;
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_helpers.engine = engine;
        QQmlContext *c = engine->rootContext();
        c->setContextProperty(QStringLiteral("library"), &m_library);
        c->setContextProperty(QStringLiteral("mbdl"), &m_mbdl);
        c->setContextProperty(QStringLiteral("setupWatch"), &m_watch);
        c->setContextProperty(QStringLiteral("paths"), &m_paths);
        c->setContextProperty(QStringLiteral("helpers"), &m_helpers);
        engine->addImageProvider(QStringLiteral("thumb"), new ThumbProvider(m_helpers.temp.filePath(QStringLiteral("thumbs"))));
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        WindowPictures::setSleeveHasher(nullptr);
        setFreeSpaceProbe(nullptr);
    }
};

} // namespace

int main(int argc, char **argv)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "firstrunscreens", VELMORA_SOURCE_DIR "/tests/app/firstrun/qml", &setup);
}

#include "tst_firstrunscreens.moc"
