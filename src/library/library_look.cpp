// The window's names for the look, each handed to the look (scan/look.h).
#include "library.h"

#include "scan/look.h"

// Hands out the look itself, for callers that need more than the one-line forwards below. The
// const overload returns a const look, so code that holds a const Library can call only the look's
// const methods.
velmora::scan::Look &Library::look() { return *m_look; }
const velmora::scan::Look &Library::look() const { return *m_look; }

// The forwards from here down keep nothing and test nothing. m_look must be set before one is
// called, and what a second scan or an empty path leads to is decided by the look alone.
void Library::incrementalScan() { m_look->incrementalScan(); }
void Library::rescan() { m_look->rescan(); }
void Library::startOver() { m_look->startOver(); }
void Library::addRoot(const QString &path, const QString &fallbackGenre) { m_look->addRoot(path, fallbackGenre); }
void Library::scanTransient(const QString &path) { m_look->scanTransient(path); }
int Library::scanTick() const { return m_look->scanTick(); }

void Library::thisRootLooksStuck() { m_look->thisRootLooksStuck(); }
void Library::dismissSlowRoot() { m_look->dismissSlowRoot(); }
void Library::skipSlowRootForNow() { m_look->skipSlowRootForNow(); }
QStringList Library::lastScanSkipped() const { return m_look->lastScanSkipped(); }
int Library::beatsWhileLeaving() const { return m_look->beatsWhileLeaving(); }
int Library::readBeatsThisScan() const { return m_look->readBeatsThisScan(); }
int Library::scanBeat() const { return m_look->scanBeat(); }
int Library::scanRead() const { return m_look->scanRead(); }
QString Library::slowRoot() const { return m_look->slowRoot(); }
bool Library::slowRootAlone() const { return m_look->slowRootAlone(); }
bool Library::slowRootLast() const { return m_look->slowRootLast(); }
QString Library::leavingRoot() const { return m_look->leavingRoot(); }

// A list and its count are two separate calls to the look; nothing here ties the number to the
// length of a list fetched earlier.
QVariantList Library::arrivingFolders() const { return m_look->arrivingFolders(); }
int Library::arrivingCount() const { return m_look->arrivingCount(); }
QVariantList Library::skippedFolders() const { return m_look->skippedFolders(); }
int Library::skippedCount() const { return m_look->skippedCount(); }
QVariantList Library::notAllHereRecords() const { return m_look->notAllHereRecords(); }
