#pragma once
#include <QtCore/QObject>

class QQuickWindow;

namespace velmora::main {

// The Space key is the play/pause button, unless a text field has the focus.
class SpacePauses : public QObject
{
public:
    explicit SpacePauses(QQuickWindow *window);
    ~SpacePauses() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow *m_window;
};

} // namespace velmora::main
