// Location keys: every music path the library stores is "@", an anchor's number and the rest of
// the path below the anchor, so a drive mounted elsewhere changes one anchor row, not every record.
#pragma once
#include "common/platform.h"

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

namespace velmora::loc {

struct Anchor
{
    qint64 id = 0;  // row id of table anchor; 0 while not stored
    QString uuid;   // file system UUID; empty when none was learned
    QString inner;  // the anchor's folder inside that file system; empty for its root
    QString at;     // the absolute folder where the anchor is found now
};

// Process-wide state, replaced whole by the installers and copied by readers.
void setAnchors(const QList<Anchor> &list);
QList<Anchor> anchors();
void setDisplacedAnchors(const QSet<qint64> &ids);
QSet<qint64> displacedIds();

bool isKey(const QString &text);
qint64 anchorIdOf(const QString &text);
QString resolveWith(const QList<Anchor> &list, const QString &key);
QString keyWith(const QList<Anchor> &list, const QString &path, const QSet<qint64> &displaced);
QString resolveKey(const QString &key);
QString keyOrEmpty(const QString &path);
QString key(const QString &path);
QString full(const QString &stored);
QString fullIfSameAnchor(const QString &key);
QString fullStrict(const QString &stored);

using PathFunction = std::function<QString(const QString &albumKey, const QString &path)>;
QString trackKey(const QString &albumKey, const QString &trackPath);
QString trackFull(const QString &albumKey, const QString &stored);
QVariantList rewriteTrackPaths(const QString &albumKey, const QVariantList &tracklist, const PathFunction &fn);
QVariantList tracklistToStored(const QString &albumKey, const QVariantList &tracklist);
QVariantList tracklistToFull(const QString &albumKey, const QVariantList &tracklist);
QJsonArray fullTrackPaths(const QString &albumKey, const QJsonArray &tracks);

Anchor anchorFromMounts(const QList<platform::Mount> &mounts, const QString &folder,
                        const std::function<bool(const QString &)> &accept);
bool isUnder(const QString &folder, const QString &path);
bool isWithin(const QString &folder, const QString &path);
QString parentOf(const QString &path);
bool isRelative(const QString &path);

// The three bound values of the folder key range: k, then k "/", then k "0" (root: "/" and "0").
struct KeyRange
{
    QString exact;
    QString low;
    QString high;
};
KeyRange keyRange(QString k);

} // namespace velmora::loc
