// The window's names for the progress of the background jobs, the launch tidy and the count of
// owed work, each handed to the class that owns it (jobs/).
#include "library.h"

#include "jobs/jobprogress.h"
#include "jobs/launchtidy.h"
#include "jobs/owedcount.h"

velmora::jobs::JobProgress &Library::jobProgress() { return *m_jobProgress; }
QString Library::scanPhase() const { return m_jobProgress->phase(); }
int Library::scanDone() const { return m_jobProgress->done(); }
int Library::scanTotal() const { return m_jobProgress->total(); }
int Library::scanEtaSec() const { return m_jobProgress->etaSec(); }
QString Library::scanRoot() const { return m_jobProgress->root(); }
void Library::setProgress(const QString &phase, int done, int total, int eta) { m_jobProgress->set(phase, done, total, eta); }

velmora::jobs::LaunchTidy &Library::launchTidy() { return *m_tidy; }
void Library::waitForTidy() { m_tidy->wait(); }
bool Library::tidying() const { return m_tidy->tidying(); }
QString Library::tidyingNote() const { return m_tidy->note(); }

velmora::jobs::OwedCount &Library::owedCount() { return *m_owedCount; }
