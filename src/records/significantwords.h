// The words of a name that say something about it, for telling whether two names share one.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>

namespace velmora::mb {

// The folded words of the name longer than three letters, without stop words and numbers.
QSet<QString> significantWords(const QString &name);

} // namespace velmora::mb
