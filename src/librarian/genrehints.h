// What the genre-hint step remembers of a record it tried without success, as SQL over an albums
// row aliased "a": the signature of everything that could change the answer, and the condition
// that the record has not been tried under its current signature.
#pragma once
#include <QtCore/QString>

namespace velmora {

// The version of the genre step's rule; meta "genre_rule" holds the one the step last ran with.
inline const QString genreRuleVersion = QStringLiteral("5");

// The record's hint signature: map version | album-database stamp | confirmed release id | number
// of the maker's other records with a genre. Both texts are written as SQL literals.
QString genreHintSignature(const QString &mapVersion, const QString &stamp);
// "NOT EXISTS (...)": the record has no genre_hint_tried row under its current signature.
QString genreHintUntriedClause(const QString &mapVersion, const QString &stamp);

} // namespace velmora
