/*
 * Turns the covers folder into URL text and compares two lists of track lengths position by
 * position: {200, 180} against {201, 176} gives 4, the worst single gap.
 */
#include "library/details/editionreadings.h"

#include "library/pictures/coverpaths.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <cstdlib>

namespace velmora {

QString coversFolderUrlText()
{
    return QUrl::fromLocalFile(coversFolder()).toString() + QLatin1Char('/');
}

int worstLengthGap(const QList<int> &a, const QList<int> &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    int worst = 0;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) <= 0 || b.at(i) <= 0)
            return -1;
        worst = std::max(worst, std::abs(a.at(i) - b.at(i)));
    }
    return worst;
}

} // namespace velmora
