#include "pathsforqml.h"

#include <QtCore/QDir>
#include <QtGui/QDesktopServices>

namespace velmora {
namespace {

// Written once before QML exists, read on the GUI thread only.
AnchorLookups anchorLookups;

bool isKey(const QString &path)
{
    return path.startsWith(QLatin1Char('@'));
}

QString resolved(const QString &key)
{
    return anchorLookups.resolveKey ? anchorLookups.resolveKey(key) : QString();
}

// A key made full, native separators as "/".
QString plainPath(const QString &path)
{
    return QDir::fromNativeSeparators(isKey(path) ? resolved(path) : path);
}

QStringList components(const QString &path)
{
    return plainPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

void setAnchorLookups(const AnchorLookups &lookups)
{
    anchorLookups = lookups;
}

} // namespace velmora

using namespace velmora;

PathsForQml::PathsForQml(QObject *parent)
    : QObject(parent)
{
}

PathsForQml::~PathsForQml() = default;

QString PathsForQml::display(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QStringList c = components(path);
    const qsizetype n = c.size();
    qsizetype drive = -1;
    if (n >= 3 && c.at(0) == QLatin1String("media"))
        drive = 2;
    else if (n >= 4 && c.at(0) == QLatin1String("run") && c.at(1) == QLatin1String("media"))
        drive = 3;
    else if (n >= 2 && c.at(0) == QLatin1String("Volumes"))
        drive = 1;
    else if (n >= 1 && c.at(0).size() == 2 && c.at(0).at(1) == QLatin1Char(':'))
        drive = 0;
    const QString joiner = QStringLiteral(" / ");
    if (drive < 0)
        return c.join(joiner);
    return QLatin1Char('[') + c.at(drive) + QStringLiteral("]  ") + c.mid(drive + 1).join(joiner);
}

QString PathsForQml::leaf(const QString &path) const
{
    const QStringList c = components(path);
    return c.isEmpty() ? QString() : c.last();
}

QString PathsForQml::tail(const QString &path, int n) const
{
    const QStringList c = components(path);
    const qsizetype shown = n <= 0 ? 0 : qMin<qsizetype>(n, c.size());
    const QString parts = c.mid(c.size() - shown).join(QLatin1Char('/'));
    return (shown < c.size() ? QStringLiteral("\u2026/") : QStringLiteral("/")) + parts;
}

QString PathsForQml::parentOf(const QString &path) const
{
    QString p = plainPath(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        return p.left(slash);
    if (slash == 0)
        return QStringLiteral("/");
    return {};
}

QString PathsForQml::fromUrl(const QUrl &url) const
{
    return url.toLocalFile();
}

void PathsForQml::open(const QString &path) const
{
    if (path.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(plainPath(path)));
}

QString PathsForQml::key(const QString &path) const
{
    if (path.isEmpty() || isKey(path) || !anchorLookups.keyOrEmpty)
        return path;
    const QString k = anchorLookups.keyOrEmpty(path);
    return k.isEmpty() ? path : k;
}

QString PathsForQml::full(const QString &pathOrKey) const
{
    return isKey(pathOrKey) ? resolved(pathOrKey) : pathOrKey;
}
