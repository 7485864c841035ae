// --paritytest: on the listener's own library, a phrase query of each full-text index must find
// exactly the albums a plain substring scan of its folded column finds, for awkward fixed terms,
// for terms cut out of the library's own texts and for phrases whose words must all match.
// It only reads.
#include "app/startup/selftest.h"
#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <random>

namespace velmora::selftest {

namespace {

// A full-text index and the column of albums it is measured against. Both names are put into the
// SQL text as they are, so they must stay fixed names from the code.
struct IndexPair
{
    QString index;
    QString column;
};

const QList<IndexPair> &indexPairs()
{
    static const QList<IndexPair> pairs = {
        {QStringLiteral("albums_fts"), QStringLiteral("search")},
        {QStringLiteral("tracks_fts"), QStringLiteral("track_search")},
    };
    return pairs;
}

// Names with a double s and a sharp s, an umlaut and its plain letter, an apostrophe, wildcards
// of LIKE, and letters of several scripts.
const QStringList &fixedTerms()
{
    static const QStringList terms = {
        QStringLiteral("the"), QStringLiteral("jazz"), QStringLiteral("rock"), QStringLiteral("νικ"),
        QStringLiteral("αγάπη"), QStringLiteral("ΦΩΣ"), QStringLiteral("Strauss"), QStringLiteral("Strauß"),
        QStringLiteral("Björk"), QStringLiteral("Bjork"), QStringLiteral("O'Connor"), QStringLiteral("don't"),
        QStringLiteral("rock'n'roll"), QStringLiteral("limehouse blues"), QStringLiteral("concerto for"),
        QStringLiteral("requiem aeternam"), QStringLiteral("a b"), QStringLiteral("for 2"), QStringLiteral("100%"),
        QStringLiteral("track_01"), QStringLiteral("a%b"), QStringLiteral("x_y"), QStringLiteral("c++"),
        QStringLiteral("Œuvre"), QStringLiteral("Café"), QStringLiteral("Łódź"),
    };
    return terms;
}

const QStringList &phrases()
{
    static const QStringList list = {QStringLiteral("beat thriller"), QStringLiteral("limehouse blues"),
                                     QStringLiteral("dark side"), QStringLiteral("a thriller")};
    return list;
}

// A failed query gives an empty set, like one without matches. When only one side fails, that
// shows as a mismatch as soon as the other finds something.
QSet<qint64> ids(QSqlQuery &q)
{
    QSet<qint64> found;
    if (!q.exec())
        return found;
    while (q.next())
        found.insert(q.value(0).toLongLong());
    return found;
}

// The term is sent as one quoted phrase, with inner quotes doubled, so that signs such as those in
// "c++" are not read as query syntax. The rowids are later compared with albums.id, so the index
// must use the album's id as its rowid.
QSet<qint64> indexMatches(const QSqlDatabase &db, const QString &index, const QString &folded)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?").arg(index));
    QString quoted = folded;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    q.addBindValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
    return ids(q);
}

QSet<qint64> columnMatches(const QSqlDatabase &db, const QString &column, const QString &folded)
{
    QString escaped = folded;
    // The backslash has to be first. Done later, it would double the ones just put before % and _.
    // The term 100% ends up as the pattern %100\%%, where only the outer signs are wildcards.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM albums WHERE %1 LIKE ? ESCAPE '\\'").arg(column));
    q.addBindValue(QLatin1Char('%') + escaped + QLatin1Char('%'));
    return ids(q);
}

// Too short for the trigram index to answer, or a quote the phrase form cannot carry.
bool unusable(const QString &folded)
{
    // Counted in code points and not in UTF-16 units: two letters outside the basic plane take
    // four units but are still only two characters, too few for a trigram.
    return folded.toUcs4().size() <= 2 || folded.contains(QLatin1Char('"'));
}

// Terms cut at random out of the library's own texts; the fixed seed makes every run of the same
// library ask the same terms.
QStringList sampledTerms(const QSqlDatabase &db)
{
    QStringList terms;
    // The sequence of mt19937 is fixed by the C++ standard, while that of the library's
    // distributions is not. Plain remainders are used below for that reason; adding or moving a
    // draw changes every later term.
    std::mt19937 draw(20240601u);
    for (const IndexPair &pair : indexPairs()) {
        QStringList values;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT %1 FROM albums WHERE length(%1)>=6").arg(pair.column))) {
            while (q.next())
                values.append(q.value(0).toString());
        }
        // Besides having nothing to cut, an empty list would make the remainder below a division
        // by zero.
        if (values.isEmpty())
            continue;
        // A draw that does not fit is not made up for, so 500 is the most a column can give and
        // not a promised number.
        for (int attempt = 0; attempt < 500; ++attempt) {
            const QString &value = values.at(qsizetype(draw() % uint32_t(values.size())));
            const qsizetype len = 3 + qsizetype(draw() % 7u);
            // Lengths run from 3 to 9. A text no longer than the cut is passed over, which also
            // keeps the remainder for start above zero: with 10 letters and a cut of 4, start
            // falls between 0 and 5.
            if (len >= value.size())
                continue;
            const qsizetype start = qsizetype(draw() % uint32_t(value.size() - len));
            // Trimming can leave fewer than three letters. Such terms stay in the list and are
            // counted as skipped by the caller.
            const QString term = value.mid(start, len).trimmed();
            if (!term.isEmpty())
                terms.append(term);
        }
    }
    return terms;
}

} // namespace

int runParityTest(const Context &)
{
    // The false asks for the connection as it stands; the test does not open a database of its own
    // accord.
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen()) {
        qWarning().noquote() << QStringLiteral("paritytest: db not open");
        return cannotRun;
    }
    int checks = 0;
    int mismatches = 0;
    int skipped = 0;

    for (const QString &term : fixedTerms() + sampledTerms(db)) {
        // The columns hold folded text, so the term is folded the same way for both sides. The
        // length is judged afterwards, because folding may change it.
        const QString folded = Library::fold(term);
        if (unusable(folded)) {
            ++skipped;
            continue;
        }
        for (const IndexPair &pair : indexPairs()) {
            const QSet<qint64> fts = indexMatches(db, pair.index, folded);
            const QSet<qint64> like = columnMatches(db, pair.column, folded);
            // One for each pair, so a usable term adds two checks. A term drawn twice is checked
            // and counted twice.
            ++checks;
            // The ids are compared and not just their number: an album missing from one side and
            // another missing from the other would give equal sizes.
            if (fts != like) {
                ++mismatches;
                qWarning().noquote() << QStringLiteral("  MISMATCH") << pair.index << QStringLiteral("term=") << term
                                     << QStringLiteral("fold=") << folded << QStringLiteral("fts=") << fts.size()
                                     << QStringLiteral("like=") << like.size();
            }
        }
    }

    // The second pass works by words: each has to be found, but not next to the others nor in the
    // same column. An album with "beat" in one column and "thriller" in the other counts on both
    // sides.
    for (const QString &phrase : phrases()) {
        const QStringList tokens = Library::fold(phrase).split(QRegularExpression(QStringLiteral("\\s+")),
                                                               Qt::SkipEmptyParts);
        bool used = false;
        QSet<qint64> fts;
        QSet<qint64> like;
        for (const QString &token : tokens) {
            // A word that is too short is left out and the rest still count: "a thriller" is
            // searched as "thriller" alone.
            if (unusable(token))
                continue;
            QSet<qint64> ftsToken;
            QSet<qint64> likeToken;
            // Either column may hold the word, so the finds of both are joined before the words
            // are set against each other.
            for (const IndexPair &pair : indexPairs()) {
                ftsToken.unite(indexMatches(db, pair.index, token));
                likeToken.unite(columnMatches(db, pair.column, token));
            }
            // The first usable word fills the sets. Intersecting with the empty sets they start as
            // would leave nothing for every phrase.
            if (!used) {
                fts = ftsToken;
                like = likeToken;
                used = true;
            } else {
                fts.intersect(ftsToken);
                like.intersect(likeToken);
            }
        }
        // A phrase without a usable word has nothing to compare. It adds neither to the checks nor
        // to the skipped terms.
        if (!used)
            continue;
        ++checks;
        if (fts != like) {
            ++mismatches;
            qWarning().noquote() << QStringLiteral("  MISMATCH token-AND term=") << phrase << QStringLiteral("fts=")
                                 << fts.size() << QStringLiteral("like=") << like.size();
        }
    }

    qInfo().noquote() << QStringLiteral("parity: %1 checks, %2 MISMATCHES (%3 short/quote terms skipped)")
                             .arg(checks)
                             .arg(mismatches)
                             .arg(skipped);
    return mismatches == 0 ? passed : failed;
}

} // namespace velmora::selftest
