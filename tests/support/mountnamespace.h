// A mount namespace of the test's own, so that the small disks it mounts go with it.
#pragma once

#include <QtCore/QByteArray>

namespace velmora::test {

// Call before any thread exists: a user namespace (taken when the process is not privileged) can
// only be entered by a process of one thread. False with the reason in *why.
bool enterOwnMountNamespace(QByteArray *why);

} // namespace velmora::test
