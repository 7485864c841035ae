// A mount namespace of the test's own, so that the small disks it mounts go with it.
#pragma once

#include "testmain.h"

#include <QtCore/QByteArray>

namespace velmora::test {

// Call before any thread exists: a user namespace (taken when the process is not privileged) can
// only be entered by a process of one thread. False with the reason in *why.
bool enterOwnMountNamespace(QByteArray *why);

} // namespace velmora::test

// A test's main() that enters its own mount namespace before anything else, leaving the answer in
// entered (a bool) and the reason in why (a QByteArray), then runs in a home of its own.
#define VELMORA_TEST_MAIN_OWN_MOUNTS(TestObject, entered, why)                                     \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        entered = velmora::test::enterOwnMountNamespace(&why);                                     \
        velmora::test::IsolatedHome isolated;                                                      \
        if (!isolated.isValid())                                                                   \
            return 2;                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
