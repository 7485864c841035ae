#include "app/startup/albumdbstart.h"

#include "common/settings.h"
#include "common/textfold.h"
#include "desktop/appservice.h"
#include "library/firstrun/firstrun.h"
#include "library/library.h"
#include "library/scan/look.h"
#include "records/albumdbchecks.h"
#include "records/cataloguecheck.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/mbdownload.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <atomic>
#include <memory>

namespace velmora::main {

namespace {

std::atomic<bool> decided{false};

} // namespace

bool albumDatabaseDecided()
{
    return decided.load();
}

void forgetAlbumDatabaseDecision()
{
    decided.store(false);
}

bool albumDatabaseOutOfReach(const MbDownload &mbdl)
{
    return mbdl.failed() && !mbdl.errorOffersCheck();
}

void wireFirstRunWithoutAlbumDatabase(MbDownload &mbdl, Library &library)
{
    // With an album database to wait for, the librarian's first pass ends the first run. Without
    // one the look is all there is: waiting on would keep the collection screen up for good.
    auto looked = std::make_shared<bool>(false);
    const auto endIfOutOfReach = [&mbdl, &library, looked] {
        if (!*looked || !library.settingUp() || library.scanning() || library.look().lookRunning()
            || !albumDatabaseOutOfReach(mbdl))
            return;
        qInfo().noquote() << "[first] no album database can be had — the first run ends with the look, and records "
                             "keep the names of their folders and tags";
        library.firstRun().finishSettingUp();
    };
    QObject::connect(&library, &Library::scanSettled, &mbdl, [looked, endIfOutOfReach](bool, bool stopped) {
        if (stopped)
            return;
        *looked = true;
        endIfOutOfReach();
    });
    QObject::connect(&library, &Library::scanningChanged, &mbdl, endIfOutOfReach);
    QObject::connect(&mbdl, &MbDownload::changed, &library, endIfOutOfReach);
}

void wireAlbumDatabase(MbDownload &mbdl, Library &library)
{
    wireFirstRunWithoutAlbumDatabase(mbdl, library);
    // A finished download starts the librarian.
    QObject::connect(&mbdl, &MbDownload::finished, &library, [&library](bool ok, const QString &) {
        if (ok)
            library.organiseLibrary();
    });
    const Settings settings;
    const QString manifest =
        settings.value(QStringLiteral("mb/manifest"), mb::defaultCatalogueAddress()).toString();
    mbdl.setManifest(manifest, albumDatabaseSchema);
    if (settings.value(QStringLiteral("first/done"), false).toBool())
        QTimer::singleShot(60000, Qt::CoarseTimer, &mbdl, &MbDownload::weeklyAppCheck);
    mbdl.setWantFold(QString::fromLatin1(textfold::foldRulesStamp()));
    // Found damaged while in use: the rest of the run goes without it, and a fresh one is fetched
    // where there is a catalogue to fetch it from; the next start sets the damaged file aside.
    QObject::connect(&library, &Library::albumDatabaseDamaged, &mbdl, [&mbdl, manifest](const QString &why) {
        mbdl.noteLocalState(true, false, QString());
        if (manifest.trimmed().isEmpty()) {
            mbdl.presentFailure(MbDownload::unpublishedText(true), false);
            return;
        }
        qInfo().noquote() << QStringLiteral("[mb] fetching the album database afresh from %1 — the one here is "
                                            "damaged (%2)")
                                 .arg(manifest, why);
        mbdl.startFromManifest(manifest, albumDatabaseSchema);
    });
    QObject::connect(&library, &Library::foldersChanged, &library,
                     [&library, &mbdl, manifest] { autoFetchAlbumDatabase(library, mbdl, manifest); });
    autoFetchAlbumDatabase(library, mbdl, manifest);
}

void updateFirstRunAwake(AppService &service, const Library &library, const MbDownload &mbdl)
{
    service.setFirstRunAwake(library.settingUp() && !mbdl.failed() && !mbdl.pausedDownload());
}

void wireFirstRunAwake(AppService &service, Library &library, MbDownload &mbdl)
{
    const auto update = [&service, &library, &mbdl] { updateFirstRunAwake(service, library, mbdl); };
    QObject::connect(&library, &Library::settingUpChanged, &service, update);
    QObject::connect(&mbdl, &MbDownload::changed, &service, update);
    update();
}

void autoFetchAlbumDatabase(Library &library, MbDownload &mbdl, const QString &manifestUrl)
{
    if (decided.load() || library.folders().isEmpty() || mbdl.active())
        return;

    if (!MbDownload::targetDatabaseName().isEmpty() && MbDownload::damagedDownloads() <= 1
        && MbDownload::damagedHere() <= 1) {
        qInfo().noquote() << "[mb] resuming the album database update that was interrupted";
        const QString path = mb::currentDatabasePath();
        mbdl.noteLocalState(path.isEmpty(), path.isEmpty() && mb::olderDatabasePresent(), QString());
        mbdl.resumePending(manifestUrl, albumDatabaseSchema);
        decided.store(true);
        return;
    }

    const QString path = mb::currentDatabasePath();
    QString reason;
    bool older = false;
    bool damaged = false;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        reason = QStringLiteral("it is not here");
        older = mb::olderDatabasePresent();
    } else {
        // Closed again before the decision returns: it keeps no connection open.
        QString openError;
        {
            const mb::Matcher matcher(path);
            if (!matcher.isOpen())
                openError = matcher.openError();
        }
        if (!openError.isEmpty()) {
            reason = openError;
            const mb::DatabaseStamps stamps = mb::readDatabaseStamps(path);
            if (mb::isDamagedDatabaseText(openError)) {
                // Damaged, not locked or full: it is not used again, the next start sets it aside,
                // and a sound one is fetched now.
                damaged = true;
                qWarning().noquote() << QStringLiteral("[mb] the album database is damaged (%1) — it is set aside at "
                                                       "the next start")
                                            .arg(openError);
                mb::noteDamagedCurrentDatabase(path);
                mb::forgetCurrentDatabasePath();
            } else if (!stamps.ok || stamps.schema == albumDatabaseSchema) {
                mbdl.noteLocalState(false, false, reason);
                qWarning().noquote() << QStringLiteral("[mb] the album database can't be opened: ") + reason;
                if (library.settingUp())
                    mbdl.presentFailure(QCoreApplication::translate(
                        "MbDownload", "The album database on this computer can't be opened. Try again to download it "
                                      "fresh."));
                decided.store(true);
                return;
            } else {
                older = true;
            }
        }
    }

    if (!reason.isEmpty()) {
        mbdl.noteLocalState(!older, older, QString());
        if (manifestUrl.trimmed().isEmpty()) {
            // Nothing to reach: once per start, and no word about the connection.
            qInfo().noquote() << QStringLiteral("[mb] no album database is published for this build — one can be "
                                                "installed by hand with scripts/make-demo-albumdb.py (%1)")
                                     .arg(reason);
            mbdl.presentFailure(MbDownload::unpublishedText(damaged), false);
            decided.store(true);
            return;
        }
        if (MbDownload::damagedDownloads() > 1 || MbDownload::damagedHere() > 1) {
            qInfo().noquote() << "[mb] not fetching on its own: the last two downloads arrived or became damaged";
            mbdl.presentFailure(MbDownload::damagedText());
            return;
        }
        qInfo().noquote() << QStringLiteral("[mb] fetching the album database from %1 — %2").arg(manifestUrl, reason);
        mbdl.startFromManifest(manifestUrl, albumDatabaseSchema);
        return;
    }

    mbdl.noteLocalState(false, false, QString());
    decided.store(true);
    if (mb::isAwaitingCheck(path)) {
        qInfo().noquote() << "[mb] checking the adopted album database before anything is built in it";
        mbdl.verifyAdopted(path);
    }
}

} // namespace velmora::main
