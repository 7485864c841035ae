#pragma once
#include <QtCore/QObject>

#include <atomic>

class QQuickWindow;

namespace velmora::main {

// A person at the computer touched the window: playback is no longer the phone's, so the engine's
// note that a phone started it is cleared. Nothing is consumed.
class LocalHands : public QObject
{
public:
    // startedFromRemote is the audio engine's flag of that name.
    LocalHands(QQuickWindow *window, std::atomic<bool> *startedFromRemote);
    ~LocalHands() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::atomic<bool> *m_startedFromRemote;
};

} // namespace velmora::main
