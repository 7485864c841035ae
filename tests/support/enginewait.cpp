/*
 * Turns engine signals into blocking waits that keep the event loop turning, with the spies set up
 * before the wait starts.
 */
#include "enginewait.h"

#include "audio/audioengine.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace velmora::test {

bool waitForEnd(AudioEngine &engine, int timeoutMs)
{
    // The spies see only what is emitted from here on; an end signalled before the call is missed.
    QSignalSpy finished(&engine, &AudioEngine::trackFinished);
    QSignalSpy failed(&engine, &AudioEngine::trackFailed);
    QSignalSpy lost(&engine, &AudioEngine::outputLost);
    QElapsedTimer t;
    t.start();
    while (finished.isEmpty() && failed.isEmpty() && lost.isEmpty() && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    return !(finished.isEmpty() && failed.isEmpty() && lost.isEmpty());
}

bool useDevice(AudioEngine &engine, const QString &device, int timeoutMs)
{
    QSignalSpy learned(&engine, &AudioEngine::capsChanged);
    engine.setDevice(device);
    // wait() counts only further emissions, so a signal that came during setDevice() is found by
    // the second test.
    return learned.wait(timeoutMs) || !learned.isEmpty();
}

} // namespace velmora::test
