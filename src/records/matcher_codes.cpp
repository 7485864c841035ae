// A release's formats and media, and identification by the codes printed on a record: barcode and
// catalogue number.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namechecks.h"
#include "records/namefolding.h"

#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

namespace velmora::mb {
namespace {

// The columns both code questions read, in their order.
struct CodeRow
{
    Match match;
    QString formats;
};

// Both selects must list the same eight columns in the same order: matchOfReleaseRow reads the row
// first, and column 7 has to be the comma-separated format ids that chosenRow later weighs.
CodeRow codeRowOf(const QSqlQuery &q)
{
    CodeRow row;
    row.match = matchOfReleaseRow(q);
    row.formats = q.value(7).toString();
    return row;
}

// ASCII is decided by range alone; beyond 0x7F Unicode decides, so an Arabic-Indic digit counts
// too. Callers keep such a digit as it was written, without turning it into its ASCII form.
bool isDecimalDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.unicode() > 0x7F && c.isDigit());
}

// A release with more than twice the folder's tracks is another record, unless it holds them three
// times over (the layers of a hybrid SACD).
bool trackCountsAgree(int folderTracks, int releaseTracks)
{
    // A folder of 10 tracks accepts releases of up to 20 and of exactly 30, but not of 21 to 29 or
    // 31. A folder count below 1 means unknown and agrees with anything. The products are taken in
    // 64 bits so that a large count cannot overflow.
    return folderTracks < 1 || qint64(releaseTracks) <= 2 * qint64(folderTracks)
           || qint64(releaseTracks) == 3 * qint64(folderTracks);
}

// Asked only of the one row already chosen. Where it says no, both questions give up instead of
// trying the next row.
bool acceptable(const Match &m, int folderTracks, const QString &folderArtist)
{
    return trackCountsAgree(folderTracks, m.trackCount) && !namesUnrelated(folderArtist, m.artist);
}

// The row the folder's medium prefers: the first with the best fit, or simply the first.
qsizetype chosenRow(const Matcher &matcher, const QList<CodeRow> &rows, int kind)
{
    // Index 0 is also the answer for an empty list, so a caller must check for rows before using
    // it, as both do.
    if (rows.isEmpty() || !isDiscMedium(kind))
        return 0;
    qsizetype chosen = 0;
    int bestFit = matcher.mediumFit(kind, rows.first().formats);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const int fit = matcher.mediumFit(kind, rows.at(i).formats);
        // A smaller fit is better, and the strict comparison leaves ties to the order of the
        // query: fits of 2, 1, 1 choose index 1.
        if (fit < bestFit) {
            bestFit = fit;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace

// Turns a comma-separated list of format ids into names, through a table read on first need and
// then kept in d. Ids without a name are dropped, so the result can be shorter than the list;
// sacdLayerCount compares the two sizes to notice that.
QStringList Matcher::formatNames(const QString &formats) const
{
    if (formats.isEmpty())
        return {};
    if (!d->formatNamesLoaded) {
        // Set first: a failed read is not repeated for the life of this Matcher.
        d->formatNamesLoaded = true;
        if (isOpen()) {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (prepareOrWarn(q, QStringLiteral("select id, name from format"), "the names of formats") && q.exec()) {
                while (q.next())
                    d->formatNames.insert(q.value(0).toInt(), q.value(1).toString());
                rowsReadWhole(q);
            }
        }
    }
    QStringList names;
    for (const QString &part : formats.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        // A part that is no number is looked up as id 0, and is dropped like any other id when the
        // table has no name for it.
        int id = part.toInt(&ok, 10);
        if (!ok)
            id = 0;
        const QString name = d->formatNames.value(id);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Formats that yield no known name say nothing about the medium, so they are undecided and not a
// misfit.
MediumFit Matcher::mediumFit(int kind, const QString &formats) const
{
    const QStringList names = formatNames(formats);
    return names.isEmpty() ? MediumUndecided : mediumFitOfNames(kind, names);
}

// Answers 2 or 3 only when every sign agrees: as many formats as layers, each named as an SACD
// layer or channel set, and a track list whose discs are all equally long. With 30 tracks, three
// such formats and discs of "10,10,10" the answer is 3. Any doubt or failed question gives 1,
// which means the track count is taken as it stands.
int Matcher::sacdLayerCount(qint64 releaseId, int trackCount, const QString &formats) const
{
    const QStringList parts = formats.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int n = int(parts.size());
    if (n < 2 || n > 3 || trackCount < 1 || trackCount % n != 0)
        return 1;
    const QStringList names = formatNames(formats);
    // formatNames drops unknown ids, so a shorter list means a format that cannot be checked.
    if (names.size() != n)
        return 1;
    for (const QString &name : names) {
        if (!name.contains(QLatin1String("SACD")))
            return 1;
        if (!name.contains(QLatin1String("layer")) && !name.contains(QLatin1String("channels"))
            && !name.contains(QLatin1String("multichannel")))
            return 1;
    }
    if (!isOpen())
        return 1;
    QSqlQuery q(database());
    if (!q.prepare(QStringLiteral("select discs from tracklist where id = ?")))
        return 1;
    q.addBindValue(releaseId);
    if (!askPrepared(q) || !q.next())
        return 1;
    const QStringList discs = q.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (discs.size() != n)
        return 1;
    for (const QString &entry : discs) {
        // An unreadable entry converts to 0 and is refused here, since trackCount / n is at least
        // 1 after the checks above.
        if (entry.toLongLong() != trackCount / n)
            return 1;
    }
    return n;
}

// Tries the barcode in up to two spellings and lets the first one with a usable row decide. The
// result is either a match of certainty 2 or an empty one; there is no halfway answer.
Match Matcher::identifyByBarcode(const QString &barcode, int folderTracks, const QString &folderArtist, int kind) const
{
    if (!isOpen())
        return {};
    QString digits;
    for (const QChar c : barcode) {
        if (isDecimalDigit(c))
            digits.append(c);
    }
    if (digits.size() < 8)
        return {};
    // A 12-digit UPC and the 13-digit EAN with a leading zero are the same number, and the table
    // may hold either. So 012345678905 is also asked as 0012345678905, and the reverse.
    QStringList codes{digits};
    if (digits.size() == 12)
        codes << QLatin1Char('0') + digits;
    else if (digits.size() == 13 && digits.startsWith(QLatin1Char('0')))
        codes << digits.mid(1);

    QSqlQuery q(database());
    q.setForwardOnly(true);
    // Prepared once and bound again for each spelling. The second placeholder sits in the
    // ordering: releases with the folder's track count come first, then dated before undated, then
    // the earliest, then those with the lowest bit of art set.
    const bool prepared =
        prepareOrWarn(q, QStringLiteral("select id, gid, artist, title, ntracks, date, art, formats from release where "
                                        "barcode = ? order by (ntracks = ?) desc, (date is null or date = '') asc, date "
                                        "asc, (art & 1) desc limit 8"),
                      "a release by its barcode");
    for (const QString &code : std::as_const(codes)) {
        if (!prepared)
            break;
        q.bindValue(0, code);
        q.bindValue(1, folderTracks);
        if (!askPrepared(q))
            continue;
        QList<CodeRow> rows;
        while (q.next()) {
            CodeRow row = codeRowOf(q);
            if (row.match.mbid.isEmpty())
                continue;
            rows.append(row);
            // Without a disc medium chosenRow takes the first row anyway, so the others need not
            // be read.
            if (!isDiscMedium(kind))
                break;
        }
        // A read that broke off gives no answer, since the better row may be among those not read.
        // The query is finished before the next spelling binds to it.
        const bool whole = rowsReadWhole(q);
        q.finish();
        if (!whole)
            return {};
        if (rows.isEmpty())
            continue;
        Match m = rows.at(chosenRow(*this, rows, kind)).match;
        // A barcode that leads to an unfitting record ends the question; the other spelling is not
        // tried after it.
        if (!acceptable(m, folderTracks, folderArtist))
            return {};
        m.certainty = 2;
        m.reason = QStringLiteral("barcode %1").arg(code);
        return m;
    }
    return {};
}

// Reduces the number to upper-case letters and digits, the form it is looked up in: "SXL 2001" is
// asked as "SXL2001". Unlike a barcode, a catalogue number can be used by several labels, so the
// rows must also agree on the artist.
Match Matcher::identifyByCatalogueNumber(const QString &catalogueNumber, int folderTracks, const QString &folderArtist,
                                         int kind) const
{
    if (!isOpen())
        return {};
    QString kept;
    bool hasDigit = false;
    for (const QChar c : catalogueNumber.toUpper()) {
        const ushort u = c.unicode();
        const bool ascii = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (ascii || (u > 0x7F && c.isLetterOrNumber())) {
            kept.append(c);
            hasDigit = hasDigit || isDecimalDigit(c);
        }
    }
    // Short keys and bare words would match too freely: "ECM 1" just passes with four characters,
    // while "ABCD" fails for want of a digit.
    if (kept.size() < 4 || !hasDigit)
        return {};

    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!prepareOrWarn(q, QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, r.formats from "
                                         "catno c join release r on r.id = c.release where c.catno = ? order by "
                                         "(r.ntracks = ?) desc, (r.date is null or r.date = '') asc, r.date asc, "
                                         "(r.art & 1) desc limit 8"),
                       "a release by its catalogue number"))
        return {};
    q.addBindValue(kept);
    q.addBindValue(folderTracks);
    if (!askPrepared(q))
        return {};
    QList<CodeRow> rows;
    while (q.next()) {
        CodeRow row = codeRowOf(q);
        if (!row.match.mbid.isEmpty())
            rows.append(row);
    }
    if (!rowsReadWhole(q) || rows.isEmpty())
        return {};

    // The choice is made before the artists are counted, but all rows are still walked, because
    // one row by another artist is enough to void the answer.
    const qsizetype chosen = chosenRow(*this, rows, kind);
    QSet<QString> artists;
    Match found;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        artists.insert(foldName(rows.at(i).match.artist));
        if (i == chosen) {
            found = rows.at(i).match;
            found.reason = QStringLiteral("catalogue number %1").arg(kept);
            if (!acceptable(found, folderTracks, folderArtist))
                return {};
        }
    }
    // A number that two artists share names no record.
    if (artists.size() != 1)
        return {};
    found.certainty = 2;
    return found;
}

} // namespace velmora::mb
