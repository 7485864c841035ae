// The words of names and titles: the folded words, the significant words that identify a name
// (without ensemble words, generic record words and numbers), the telling words of a work title,
// and the order in which the text probes try words.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

using WordSet = QSet<QString>;

// Ensemble, record and title words that never tell one name from another.
const WordSet &nameStopWords();
// Key, number and joining words of work titles.
const WordSet &workTitleStopWords();

// The fold's words of the name: no stop words, no word holding a digit.
WordSet foldedWordSet(const QString &name);
// The union over the names: a folder's track names as one set.
WordSet foldedWordSetOfNames(const QStringList &names);
// Words of an already folded text longer than three code units, not name stop words, not all digits.
WordSet significantWordsOfFolded(const QString &folded);
WordSet significantWords(const QString &name);
// Runs of Latin, Greek or Cyrillic lower-case letters longer than two, without work-title stop words.
WordSet workTitleWords(const QString &foldedTitle);
// Longer words first; equally long ones by UTF-16 code units.
bool longestFirst(const QString &a, const QString &b);

} // namespace velmora::mb
