/*
 * Ties a look to its library, waits for its thread, and counts read folders in the job progress.
 */
#include "library/scan/look.h"

#include "library/library.h"
#include "library/jobs/jobprogress.h"

namespace velmora::scan {

Look::Look(Library &library)
    : m_library(library)
{
}

void Look::join()
{
    if (m_lookThread.joinable())
        m_lookThread.join();
}

int Look::countScanDone()
{
    return m_library.jobProgress().countDone();
}

} // namespace velmora::scan
