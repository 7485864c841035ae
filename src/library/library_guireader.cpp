// The window's own reader of the album database in use, shared by the album details and the
// librarian's answers on the GUI thread.
#include "library.h"

#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QFileInfo>

void Library::GuiReaderDeleter::operator()(velmora::mb::Matcher *reader) const
{
    delete reader;
}

velmora::mb::Matcher *Library::guiMatcher()
{
    if (m_guiReader)
        return m_guiReader.get();
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    m_guiReader.reset(new velmora::mb::Matcher(path));
    if (!m_guiReader->isOpen()) {
        m_guiReader.reset();
        return nullptr;
    }
    return m_guiReader.get();
}
