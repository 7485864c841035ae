// The library's calls that the classes owning those concerns answer.
#include "library/library.h"

#include "library/families/comparepreparation.h"
#include "library/details/detailsworker.h"
#include "library/details/versionchoices.h"
#include "library/musichealth.h"

// The seven calls in this group pass their arguments on unchanged, with no check or state of their
// own here. Six return nothing, so their caller gets no word through the return value about
// whether the choice was taken.
void Library::versionToOpenLater(const QString &dir) { m_versionChoices->versionToOpenLater(dir); }
void Library::setVersionStar(const QString &dir, const QString &wayKey, bool on) { m_versionChoices->setVersionStar(dir, wayKey, on); }
void Library::setShowSeparately(const QString &dir, bool on) { m_versionChoices->setShowSeparately(dir, on); }
void Library::setCdsApart(const QString &dir, bool on) { m_versionChoices->setCdsApart(dir, on); }
void Library::setNotAVersion(const QString &dir, bool on) { m_versionChoices->setNotAVersion(dir, on); }
void Library::chooseEdition(const QString &dir, const QString &gid) { m_versionChoices->chooseEdition(dir, gid); }
// The one call of its group with an answer: the bool is m_versionChoices' own, handed back
// unaltered.
bool Library::chooseBlurayRecord(const QString &discRoot, int record) { return m_versionChoices->chooseBlurayRecord(discRoot, record); }

// The calls whose names end in "Later" return nothing, so whatever they bring cannot be read from
// the call itself; a caller must not expect data when they return.
void Library::creditsLater(const QString &dir) { m_details->creditsLater(dir); }
void Library::editionLater(const QString &dir) { m_details->editionLater(dir); }
void Library::versionsLater(const QString &dir) { m_details->versionsLater(dir); }
void Library::whichAlbumLater(const QString &dir, const QString &text) { m_details->whichAlbumLater(dir, text); }
void Library::albumWorksLater(const QString &dir) { m_details->albumWorksLater(dir); }
void Library::performancesLater(const QString &dir, int index) { m_details->performancesLater(dir, index); }
void Library::workAlbumsLater(const QString &dir) { m_details->workAlbumsLater(dir); }
void Library::relatedLater(const QString &name) { m_details->relatedLater(name); }
void Library::composerWorksLater(const QString &name) { m_details->composerWorksLater(name); }
void Library::worksPerformancesLater(const QVariantList &canons) { m_details->worksPerformancesLater(canons); }
void Library::workLater(const QString &dir, int index) { m_details->workLater(dir, index); }
// Unlike the "Later" calls around it, this one and albumsWithPerson hand their list straight back,
// so the caller waits for as long as m_details takes.
QVariantList Library::creditsFor(const QString &dir) { return m_details->creditsFor(dir); }
QVariantList Library::albumsWithPerson(const QString &personGid, const QString &personName) { return m_details->albumsWithPerson(personGid, personName); }
void Library::measureVersions(const QString &dir) { m_details->measureVersions(dir); }

// Gives out the object itself, not a copy: the reference is good only while the object behind
// m_compare lives, so it must not be kept beyond that.
velmora::ComparePreparation &Library::comparePreparation() { return *m_compare; }
void Library::compareLater(const QVariantList &picks, const QString &pageDir, int pageTrack, qint64 atMs, const QVariantList &dacRates) { m_compare->compareLater(picks, pageDir, pageTrack, atMs, dacRates); }
void Library::compareCancel() { m_compare->compareCancel(); }

void Library::checkMusicHealth() { m_health->checkMusicHealth(); }
void Library::stopMusicHealth() { m_health->stopMusicHealth(); }
// The const calls from here down keep no copy in the Library. Each asks m_health afresh, so two
// calls in a row, such as healthDone and healthTotal, are separate readings and may belong to
// different moments.
bool Library::musicIsLocal() const { return m_health->musicIsLocal(); }
bool Library::healthRunning() const { return m_health->healthRunning(); }
int Library::healthDone() const { return m_health->healthDone(); }
int Library::healthTotal() const { return m_health->healthTotal(); }
int Library::healthFound() const { return m_health->healthFound(); }
QString Library::healthNote() const { return m_health->healthNote(); }
