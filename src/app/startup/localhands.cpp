#include "localhands.h"

#include <QtCore/QEvent>
#include <QtQuick/QQuickWindow>

namespace velmora::main {

LocalHands::LocalHands(QQuickWindow *window, std::atomic<bool> *startedFromRemote)
    : QObject(window)
    , m_startedFromRemote(startedFromRemote)
{
}

LocalHands::~LocalHands() = default;

bool LocalHands::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
        m_startedFromRemote->exchange(false);
        break;
    default:
        break;
    }
    return false;
}

} // namespace velmora::main
