/*
 * One static single-thread pool, made by the first call, serves all callers.
 */
#include "library/details/detailspool.h"

#include <QtCore/QThreadPool>

namespace velmora {

QThreadPool *detailsPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return &pool;
}

} // namespace velmora
