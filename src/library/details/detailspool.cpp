#include "library/details/detailspool.h"

#include <QtCore/QThreadPool>

namespace velmora {

QThreadPool *detailsPool()
{
    static QThreadPool pool;
    // Every caller gets a pool of one thread, whatever was asked of it before.
    pool.setMaxThreadCount(1);
    return &pool;
}

} // namespace velmora
