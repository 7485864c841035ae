// The one pool of the program for the listener's choices and the covers' crate jobs.
#pragma once

class QThreadPool;

namespace velmora {

// One thread: jobs run one at a time, in the order started.
QThreadPool *detailsPool();

} // namespace velmora
