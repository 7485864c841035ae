// The library's calls that the classes owning those concerns answer.
#include "library/library.h"

#include "library/details/versionchoices.h"

void Library::versionToOpenLater(const QString &dir) { m_versionChoices->versionToOpenLater(dir); }
void Library::setVersionStar(const QString &dir, const QString &wayKey, bool on) { m_versionChoices->setVersionStar(dir, wayKey, on); }
void Library::setShowSeparately(const QString &dir, bool on) { m_versionChoices->setShowSeparately(dir, on); }
void Library::setCdsApart(const QString &dir, bool on) { m_versionChoices->setCdsApart(dir, on); }
void Library::setNotAVersion(const QString &dir, bool on) { m_versionChoices->setNotAVersion(dir, on); }
void Library::chooseEdition(const QString &dir, const QString &gid) { m_versionChoices->chooseEdition(dir, gid); }
bool Library::chooseBlurayRecord(const QString &discRoot, int record) { return m_versionChoices->chooseBlurayRecord(discRoot, record); }
