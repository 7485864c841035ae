// The owed count's answer on the GUI thread. The look requests own this end of the count: when
// they land, their answer (which starts a waiting look first) takes the place of this one.
#include "library/library.h"

#include <QtCore/QDebug>

void Library::owedCountFinished(int owed)
{
    m_scanning = false;
    if (!m_scanPhase.isEmpty())
        m_scanPhase.clear();
    Q_EMIT scanningChanged();
    Q_EMIT scanProgressChanged();
    // A look asked for while the count ran starts here first, once look requests are queued.
    if (owed > 0 && !m_librarianStopped.load()) {
        // The organise pass starts here once the librarian is built; until then the work stays owed.
        qInfo().noquote() << QStringLiteral("[librarian] %1 pieces of work owed — the organise pass is not in this build").arg(owed);
        return;
    }
    if (m_librarianStopped.load())
        return;
    // No look thread exists yet, so none can be running here.
    if (m_albumCount == 0)
        finishSettingUp();
}
