// How alike two names are once both are written the matcher's way: the fold for matching, the
// romanisation of other scripts, and a likeness from 0 to 1 that forgives spelling, word order and
// a name standing whole inside a longer one.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// The matcher's common writing of a name: the text fold for matching.
QString foldName(const QString &text);
// Greek, Cyrillic, Hebrew and Arabic letters written in Latin letters; other text folded as is.
QString romanise(const QString &text);

// Characters the two texts share by the Ratcliff/Obershelp rule.
int matchingCharacters(const QChar *a, int m, const QChar *b, int n);
// Likeness of two folded texts in 0..1; 1 for equal texts, 0 when either is empty.
double foldedSimilarity(const QString &x, const QString &y);
// foldedSimilarity of the two names after foldName.
double nameSimilarity(const QString &a, const QString &b);

} // namespace velmora::mb
