// The SQL over albums that the list models, the crates and the phone remote share: search,
// artist, shelf and family conditions, the artist list statement, and the binders that fill their
// placeholders. Every text from the listener reaches SQL as a bound value; the builders only join
// fixed texts.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class QSqlQuery;

namespace velmora::albumquery {

struct SearchCondition
{
    QString sql;       // begins " AND (:sq='' OR "
    QVariantMap binds; // every placeholder of sql but ":sq"
};

// A text as bound to SQL: a null text becomes an empty one, never SQL NULL, so "=''" guards hold.
QString boundText(const QString &text);
QString escapeLike(const QString &text);
// The library's search fold of a text whose lone surrogates became U+FFFD and NULs blanks.
QString foldSearchText(const QString &text);
QStringList searchWords(const QString &text);
// searchWords with what is neither a letter nor a digit cut from both ends of each word: "(road"
// and "road\"" are the word road. A word left empty is dropped, or with keepBare kept whole.
QStringList trimmedSearchWords(const QString &text, bool keepBare = false);
// No word at all once control characters count as blanks: such a text names nothing.
bool searchNamesNothing(const QString &text);
bool searchIsWordless(const QString &text);
// Three code points or more, no double quote, and the album index ready.
bool wordQualifiesForIndex(const QString &word);
int codePoints(const QString &text);
QString searchWordSql(const QString &word, int i, QVariantMap &binds);
SearchCondition searchConditionSql(const QString &text);
void bindSearch(QSqlQuery &query, const QString &text, const SearchCondition &condition);
void bindArtistKeys(QSqlQuery &query, const QString &artist);

QString artistMatchSql(const QString &alias);
QString artistFilterSql(const QString &tail);
QString faceOnlySql();
QString familyFaceSql(const QString &alias, const QString &extra);
QString artistFamilySql(const QString &text, const QString &artist);
QString shelfFilterSql(bool useExists, const QString &text, const QString &artist);
QString familyFirstSql();
QString recentFamilySql();
QString shownArtistSql(const QString &alias, const QString &extra);
QString artistSourceSql(const QString &filter, bool withComposers);
QString artistAlbumCountSql(const QString &alias);

// The artist list: columns a (name), c (albums), [y (year),] k (composer flag).
// sortMode 0 amount, 1 name, 2 newest, 3 oldest; place 0 with composers, 1 without, 2 only them.
QString artistIndexSql(const QString &condition, int sortMode, const QString &extra, bool wordless, int place);
QString notRealArtistSql(const QString &column);
QString composerWordSql();

} // namespace velmora::albumquery
