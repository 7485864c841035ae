// The one pool on which the listener's choices and the covers' crate jobs and repairs run: one
// thread, so jobs run one at a time in the order started.
#pragma once

class QThreadPool;

namespace velmora {

// Lives until the program exits; the library's destructor waits for it.
QThreadPool *detailsPool();

} // namespace velmora
