// Small values the interface keeps between runs, under "ui/" in the settings: answered from memory
// at once, gathered, and written on a thread of their own 500 ms after the last change, so that no
// set touches the disk on the window's thread. The Library's invokables of the same names are thin
// calls into this class; GUI thread, except the two switches' reads.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <atomic>

namespace velmora {

class UiVars : public QObject
{
public:
    UiVars() = default;

    QVariant uiVar(const QString &key, const QVariant &def = QVariant()) const;
    int uiInt(const QString &key, int def = 0) const;
    bool uiBool(const QString &key, bool def = false) const;
    void setUiVar(const QString &key, const QVariant &value);
    void setUiInt(const QString &key, int value);
    void setVersionsShelf(bool v);
    void setShowComposers(bool v);
    static void uiMark(const QString &what);
    bool versionsShelf() const { return m_versionsShelf.load(); }
    bool showComposers() const { return m_showComposers.load(); }
    // Writes what is pending at once and waits for it, at most 3 s (also done when the program quits).
    void flushNow();

private:
    std::atomic<bool> m_versionsShelf{true}; // set on the GUI thread, read anywhere
    std::atomic<bool> m_showComposers{true}; // set on the GUI thread, read anywhere
};

} // namespace velmora
