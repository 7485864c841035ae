// The Library's side of the interface's small values: thin calls into UiVars.
#include "library.h"

#include "library/listener/uivars.h"

// Forwards reads and writes of the interface's values to the UiVars object behind m_uiVars, which
// must exist before any of them is called. Reads pass the caller's default along; uiMark needs no
// object, and uiVars() lends out the object itself by reference.
QVariant Library::uiVar(const QString &key, const QVariant &def) const { return m_uiVars->uiVar(key, def); }
int Library::uiInt(const QString &key, int def) const { return m_uiVars->uiInt(key, def); }
bool Library::uiBool(const QString &key, bool def) const { return m_uiVars->uiBool(key, def); }
void Library::setUiVar(const QString &key, const QVariant &value) { m_uiVars->setUiVar(key, value); }
void Library::setUiInt(const QString &key, int value) { m_uiVars->setUiInt(key, value); }
void Library::setVersionsShelf(bool v) { m_uiVars->setVersionsShelf(v); }
void Library::setShowComposers(bool v) { m_uiVars->setShowComposers(v); }
void Library::uiMark(const QString &what) { velmora::UiVars::uiMark(what); }
velmora::UiVars &Library::uiVars() { return *m_uiVars; }
