#include "spacepauses.h"

#include <QtGui/QKeyEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace velmora::main {

SpacePauses::SpacePauses(QQuickWindow *window)
    : QObject(window)
    , m_window(window)
{
}

SpacePauses::~SpacePauses() = default;

bool SpacePauses::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (QQuickItem *focus = m_window->activeFocusItem()) {
        if (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"))
            return false;
    }
    // Releases and auto-repeats are swallowed, so holding Space toggles once.
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        QMetaObject::invokeMethod(m_window, "spacePauses");
    return true;
}

} // namespace velmora::main
