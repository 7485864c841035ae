#include "library/details/worktitles.h"

namespace velmora {

QString shortPartName(const QString &partTitle, const QString &workTitle)
{
    if (workTitle.isEmpty() || partTitle.size() <= workTitle.size() || !partTitle.startsWith(workTitle))
        return {};
    qsizetype at = workTitle.size();
    // A full stop or a hyphen belongs to the name ("I. Allegro"), so only these go.
    while (at < partTitle.size()) {
        const QChar c = partTitle.at(at);
        if (c != QLatin1Char(':') && c != QLatin1Char(',') && !c.isSpace())
            break;
        ++at;
    }
    return partTitle.mid(at);
}

const mb::ParentWork *smallestCollection(const QList<mb::ParentWork> &parents)
{
    const mb::ParentWork *best = nullptr;
    for (const mb::ParentWork &parent : parents) {
        if (parent.children > 1 && (!best || parent.children < best->children))
            best = &parent;
    }
    return best;
}

} // namespace velmora
