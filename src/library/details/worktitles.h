// Small readings of works shared by the works answers: the short name of a part after its work's
// title, and the collection of works that holds a work.
#pragma once
#include "records/people.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora {

// The part's own name when its title is the work's title followed by more: the rest, without the
// colons, commas and white space in front; empty otherwise.
QString shortPartName(const QString &partTitle, const QString &workTitle);

// Of a work's parents, the smallest collection: among those holding more than one composition,
// the one holding fewest, the first on a tie. Null when there is none.
const mb::ParentWork *smallestCollection(const QList<mb::ParentWork> &parents);

} // namespace velmora
