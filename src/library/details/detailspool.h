// The one pool on which the listener's choices run, one job at a time in the order started; the
// covers' crate jobs share it.
#pragma once

class QThreadPool;

namespace velmora {
QThreadPool *detailsPool();
}
