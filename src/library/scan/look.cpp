#include "library/scan/look.h"

#include "library/library.h"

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
    return m_library.m_scanDone.fetch_add(1) + 1;
}

} // namespace velmora::scan
