// Members the window calls whose real work lives elsewhere: the pictures, thin calls into
// WindowPictures, which the art objects answer once the program installs them.
#include "library.h"

#include "library/pictures/windowpictures.h"

void Library::folderArtLater(const QString &dir) { m_pictures->folderArtLater(dir); }
void Library::fetchArtNow(const QString &gid, const QStringList &names, const QString &dir) { m_pictures->fetchArtNow(gid, names, dir); }
QString Library::artistFace(const QString &name) { return m_pictures->artistFace(name); }
QVariantMap Library::artistFaceCredit(const QString &name) { return m_pictures->artistFaceCredit(name); }
void Library::fetchFaces(const QString &folder, int limit) { m_pictures->fetchFaces(folder, limit); }
void Library::fetchArtistFaces() { m_pictures->fetchArtistFaces(); }
QVariantList Library::crateFront(const QString &key) { return m_pictures->crateFront(key); }
QStringList Library::artistCrate(const QString &name) { return m_pictures->artistCrate(name); }
QStringList Library::artistCrateFront(const QString &name) { return m_pictures->artistCrateFront(name); }
int Library::cratesTick() const { return m_pictures->cratesTick(); }
int Library::coverOnWall(const QString &url, const QStringList &shown) { return velmora::WindowPictures::coverOnWall(url, shown); }
velmora::WindowPictures &Library::pictures() { return *m_pictures; }
