// How alike two names are, from 0 to 1: the best of shared characters (forgiving spelling), shared
// words (forgiving word order and extra words) and one name standing whole inside the other.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// Characters the two texts share by the Ratcliff/Obershelp rule.
int matchingCharacters(const QChar *a, int m, const QChar *b, int n);
// Likeness of two folded texts in 0..1; 1 for equal texts, 0 when either is empty.
double foldedSimilarity(const QString &x, const QString &y);
// foldedSimilarity of the two names after foldName.
double nameSimilarity(const QString &a, const QString &b);

} // namespace velmora::mb
