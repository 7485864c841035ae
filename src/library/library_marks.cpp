// The window's names for the records that are not all here, each handed to the marks
// (marks/notallhere.h), and the markTick that the marks and the library's other jobs raise.
#include "library.h"

#include "marks/notallhere.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

void Library::raiseMarkTick(bool shelves)
{
    ++m_markTick;
    Q_EMIT markTickChanged();
    if (shelves)
        Q_EMIT shelvesChanged();
}

void Library::postMarkTick(bool shelves)
{
    QPointer<Library> self(this);
    QMetaObject::invokeMethod(this, [self, shelves]() {
        if (self)
            self->raiseMarkTick(shelves);
    }, Qt::QueuedConnection);
}

velmora::marks::NotAllHere &Library::marks() { return *m_notAllHere; }
bool Library::setAllHere(const QString &dir, bool fine) { return m_notAllHere->setAllHere(dir, fine); }
bool Library::notAllHere(const QString &dir) const { return m_notAllHere->notAllHere(dir); }
QString Library::notAllHereFile(const QString &dir) const { return m_notAllHere->notAllHereFile(dir); }
QStringList Library::notAllHereFiles(const QString &dir) const { return m_notAllHere->notAllHereFiles(dir); }
