// The update run and the preparation of a new database are not built in this branch. Until they
// are, the run still asks the catalogue (so that an unreachable or refused catalogue reads as it
// will), then ends as a failure that says so; nothing on disk is touched.
#include "records/mbdownload.h"

#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QTimer>

namespace velmora {

namespace {

void sayStandIn()
{
    qInfo().noquote() << "[mb] stand-in: the update run is not built in this branch";
}

QString standInText()
{
    return QStringLiteral("This build cannot fetch the album database yet.");
}

} // namespace

void MbDownload::runUpdate(const QString &manifestUrl, int wantSchema, Mode mode)
{
    m_finalCheckState.store(0);
    QDir().mkpath(mb::recordsDir());
    mb::RecordsFolderLock lock;
    if (!lock.tryLock()) {
        if (lock.failed())
            sayFinished(false, QStringLiteral("The album database folder can't be locked (%1). If it is on a network "
                                              "drive, move Velmora's data to a local disk.")
                                   .arg(mb::recordsDir()));
        else
            postEndingLockBusy(false);
        return;
    }
    const bool carryOn = mode == CarryOn;
    postToGui([this, carryOn] {
        m_resuming = carryOn;
        emit changed();
    });
    m_quiet.store(mode == TakeOffer);
    mb::CatalogBase base;
    const bool fetched = fetchCatalog(manifestUrl, wantSchema, base);
    const bool wasQuiet = m_quiet.exchange(false);
    if (!fetched) {
        postEndingResumeEnded(wasQuiet && m_cancelRequested.load());
        return;
    }
    sayStandIn();
    sayFinished(false, standInText());
}

void MbDownload::lockWaitTick()
{
    sayStandIn();
    if (m_lockTimer)
        m_lockTimer->stop();
    m_lockedElsewhere = false;
    emit changed();
}

void MbDownload::prepareStructures(const QString &, const mb::CatalogBase &)
{
    sayStandIn();
    sayFinished(false, standInText());
}

bool MbDownload::runStep(int, bool, const std::function<bool()> &)
{
    sayStandIn();
    return false;
}

void MbDownload::handleDamaged(const QString &, const mb::CatalogBase &, const QString &, bool)
{
    sayStandIn();
    sayFinished(false, standInText());
}

void MbDownload::finishPrepared(const QString &, const mb::CatalogBase &, bool)
{
    sayStandIn();
    sayFinished(false, standInText());
}

void MbDownload::runVerify(const QString &)
{
    sayStandIn();
    sayFinished(false, standInText());
}

} // namespace velmora
