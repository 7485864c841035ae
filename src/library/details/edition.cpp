// The edition line of a record: which release the folder is, how sure the program is, the
// listener's choice, and whether the folder's own medium is one the release was issued on.
#include "library/details/detailsworker.h"

#include "library/scan/sourcehint.h"
#include "library/details/detailrows.h"
#include "records/albumdbformat.h"
#include "records/matcher.h"
#include "records/mediumkind.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <functional>

namespace {

using velmora::mb::Edition;
using velmora::mb::Matcher;

// The pattern is built on the first call and kept for later ones. The captured number becomes the
// "layers" entry through countIn: a reason holding ", 3 layers" yields 3.
const QRegularExpression &layersPattern()
{
    static const QRegularExpression re(QStringLiteral(", (\\d+) layers"));
    return re;
}

const QRegularExpression &editionsPattern()
{
    static const QRegularExpression re(QStringLiteral("one of (\\d+) editions"));
    return re;
}

// The date is cut by position, so "1997-05-20" and "1997" both give "1997", and an empty date
// stays empty.
QString yearOf(const QString &date)
{
    return date.left(4);
}

// Spaces and hyphens go, so that the result can be compared with a catalogue key. An empty result
// means there is no barcode to compare with.
QString barcodeDigits(const QString &barcode)
{
    QString digits;
    for (const QChar c : barcode) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

// Letters and digits only, so that "7567-81234-5" and "7567812345" compare alike.
QString catalogueKey(const QString &number)
{
    // Case is kept, so keys differing only in case stay different. Letters and digits above 0x7f
    // pass too; otherwise a number in a non-Latin script would shrink to an empty key.
    QString key;
    for (const QChar c : number) {
        const bool ascii = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (ascii || (c.unicode() > 0x7f && c.isLetterOrNumber()))
            key.append(c);
    }
    return key;
}

// A catalogue number that only repeats the barcode (or its end) says nothing more: skip it.
QString chosenCatalogueNumber(const Edition &e, const QString &digits)
{
    // With barcode digits "0075678123452", the number "75678-12345-2" has a key that ends the
    // barcode and is passed over, while "AB 8236" is returned as written, not as its key.
    for (const QString &number : e.catalogueKeys) {
        const QString key = catalogueKey(number);
        if (key.isEmpty())
            continue;
        // This test has to precede the comparison: every key ends with the empty string, so
        // without a barcode all numbers would be passed over.
        if (digits.isEmpty())
            return number;
        if (key != digits && !key.endsWith(digits) && !digits.endsWith(key))
            return number;
    }
    // Without a barcode this is reached only when no number holds a letter or digit; the first is
    // then given as it stands. With a barcode, numbers that all repeat it give an empty string.
    if (digits.isEmpty() && !e.catalogueKeys.isEmpty())
        return e.catalogueKeys.first();
    return {};
}

// Text from the first bracket on is dropped and each name is kept once, in order of appearance:
// "CD", "CD (bonus)" and "DVD" give "CD + DVD".
QString joinedFormats(const QStringList &formats)
{
    QStringList names;
    for (const QString &format : formats) {
        const int bracket = format.indexOf(QLatin1Char('('));
        const QString name = (bracket < 0 ? format : format.left(bracket)).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names.join(QStringLiteral(" + "));
}

// A reason that names no count reads as 1, the single case.
int countIn(const QString &why, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(why);
    return m.hasMatch() ? m.captured(1).toInt() : 1;
}

// How many library records are sure copies of any release of the album, and of how many releases.
void countFamily(QSqlDatabase &db, const QStringList &releases, QVariantMap &answer)
{
    int copies = 0;
    QSet<QString> editions;
    // SQLite limits the bound variables of one statement, so the releases go in slices: 450 of
    // them make queries of 200, 200 and 50.
    constexpr int slice = 200;
    for (int from = 0; from < releases.size(); from += slice) {
        const QStringList part = releases.mid(from, slice);
        QString sql = QStringLiteral("SELECT mbid FROM enrich_album WHERE mb_status='MB_OK' AND mbid IN (?");
        // The text already holds the first placeholder, so the loop adds one fewer than the slice
        // has entries. A slice is never empty here, and placeholders and bound values match in
        // number.
        for (int i = 1; i < part.size(); ++i)
            sql += QStringLiteral(",?");
        sql += QLatin1Char(')');
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            continue;
        for (const QString &gid : part)
            q.addBindValue(gid);
        if (!q.exec())
            continue;
        while (q.next()) {
            // Each row is a copy, while the set keeps distinct releases: three folders matched to
            // two releases give 3 copies and 2 editions.
            ++copies;
            editions.insert(q.value(0).toString());
        }
    }
    answer.insert(QStringLiteral("familyEditions"), int(editions.size()));
    answer.insert(QStringLiteral("familyCopies"), copies);
}

// Another edition of the album, of a track count the folder's tracks make up once, twice or three
// times, issued on a medium the test accepts.
bool otherEditionFits(const Matcher &matcher, const QStringList &releases, const QString &current, int tracks,
                      const std::function<bool(const QStringList &)> &onMedium)
{
    // An unknown track count must stop here, or 0 would equal the count of a release that also has
    // 0 tracks.
    if (tracks <= 0)
        return false;
    for (const QString &gid : releases) {
        if (gid == current)
            continue;
        const Edition f = matcher.editionByMbid(gid);
        // A release with status 3 or 4 is never offered as another edition, even when its tracks
        // and medium would fit.
        if (!f.found || f.status == 3 || f.status == 4)
            continue;
        // A folder of 12 tracks accepts releases of 12, 24 or 36.
        if (f.trackCount != tracks && f.trackCount != 2 * tracks && f.trackCount != 3 * tracks)
            continue;
        if (onMedium(f.formats))
            return true;
    }
    return false;
}

// Two checks run in turn: first the medium kind read from the badge, then the hint about the
// folder's source. The answer gains entries only when the release lacks the folder's medium.
void addMedium(QSqlDatabase &db, const Matcher &matcher, const QString &dir, const QString &mbid, const Edition &e,
               const QStringList &releases, QVariantMap &answer)
{
    QString badge;
    // If the row cannot be read, the count stays 0 and otherEditionFits finds nothing.
    int tracks = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT badge, track_count FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (q.exec() && q.next()) {
            badge = q.value(0).toString();
            tracks = q.value(1).toInt();
        }
    }
    const int kind = velmora::mb::mediumKindOfBadge(badge);
    // Exactly one of the two flags is set, telling whether another edition of the album has the
    // medium.
    const auto put = [&answer](const QString &medium, bool elsewhere) {
        answer.insert(QStringLiteral("ourMedium"), medium);
        answer.insert(elsewhere ? QStringLiteral("formatElsewhere") : QStringLiteral("formatUnknown"), true);
    };
    if (velmora::mb::mediumMissing(kind, e.formats)) {
        const bool elsewhere = otherEditionFits(matcher, releases, mbid, tracks, [kind](const QStringList &formats) {
            // An edition that lists no formats is no evidence that the medium was issued, so it is
            // refused before the medium test.
            return !formats.isEmpty() && !velmora::mb::mediumMissing(kind, formats);
        });
        put(kind == velmora::mb::MediumBluRay ? QStringLiteral("Blu-ray")
            : kind == velmora::mb::MediumSacd ? QStringLiteral("SACD")
                                              : QStringLiteral("DVD-Audio"),
            elsewhere);
        return;
    }
    // Both none_of and all_of are true for an empty list, so without this return a release with
    // unknown formats would be reported as lacking the folder's medium.
    if (e.formats.isEmpty())
        return;
    const velmora::scan::SourceHint hint = velmora::scan::sourceHintFor(dir);
    // At these two rates depth decides: 44.1kHz at 16 bits raises no mismatch, at 24 bits it does.
    // For finer rates the unit is cut off, so "96kHz" is read as 96.0.
    const bool cdRate = badge == QLatin1String("44.1kHz") || badge == QLatin1String("48kHz");
    // Above 48 kHz no CD holds the files, whatever their depth.
    const bool fineRate = badge.endsWith(QLatin1String("kHz")) && badge.chopped(3).toDouble() > 48.5;
    // The word and its test are set together; an empty word means that nothing disagrees.
    QString word;
    std::function<bool(const QString &)> test;
    // The vinyl hint takes precedence: a 96kHz vinyl folder whose release includes vinyl ends
    // without a word and never reaches the rate check.
    if (hint.vinyl) {
        if (std::none_of(e.formats.cbegin(), e.formats.cend(), velmora::isVinylFormat)) {
            word = QStringLiteral("Vinyl");
            test = velmora::isVinylFormat;
        }
    } else if ((hint.bits > 16 && cdRate) || fineRate) {
        // One format that does not begin with "CD" is enough to leave the release unquestioned.
        const bool allCd = std::all_of(e.formats.cbegin(), e.formats.cend(),
                                       [](const QString &f) { return f.startsWith(QLatin1String("CD")); });
        if (allCd) {
            word = QStringLiteral("digital");
            test = velmora::isDigitalFormat;
        }
    }
    if (word.isEmpty())
        return;
    const bool elsewhere = otherEditionFits(matcher, releases, mbid, tracks, [&test](const QStringList &formats) {
        return std::any_of(formats.cbegin(), formats.cend(), test);
    });
    put(word, elsewhere);
    answer.insert(QStringLiteral("ourWord"), velmora::scan::editionBadge(badge, hint.bits, hint.vinyl));
}

// When the release is not found, the answer keeps only what editionCompute had already put in.
void addSure(QSqlDatabase &db, const Matcher &matcher, const QString &dir, const QString &mbid, const QString &why,
             QVariantMap &answer)
{
    const Edition e = matcher.editionByMbid(mbid);
    if (!e.found)
        return;
    answer.insert(QStringLiteral("gid"), mbid);
    answer.insert(QStringLiteral("date"), e.date);
    answer.insert(QStringLiteral("year"), yearOf(e.date));
    answer.insert(QStringLiteral("barcode"), e.barcode);

    QString catno = chosenCatalogueNumber(e, barcodeDigits(e.barcode));
    QString label;
    bool labelCatalogue = false;
    // The first label with a catalogue number supplies both name and number, replacing the number
    // chosen above. For an unnumbered A, then B with "X 12", then C with "Y 3", the result is B
    // and "X 12". Without numbered labels the first non-empty name stays.
    for (const velmora::mb::EditionLabel &l : e.labels) {
        if (!labelCatalogue && !l.catno.isEmpty()) {
            label = l.name;
            catno = l.catno;
            labelCatalogue = true;
        } else if (label.isEmpty()) {
            label = l.name;
        }
    }
    answer.insert(QStringLiteral("label"), label);
    answer.insert(QStringLiteral("labels"), qint64(e.labels.size()));
    answer.insert(QStringLiteral("catno"), catno);
    answer.insert(QStringLiteral("format"), joinedFormats(e.formats));
    answer.insert(QStringLiteral("country"), velmora::mb::releaseCountryName(e.country));
    answer.insert(QStringLiteral("status"), velmora::mb::releaseStatusName(e.status));
    answer.insert(QStringLiteral("disamb"), e.disambiguation);
    answer.insert(QStringLiteral("why"), why);
    answer.insert(QStringLiteral("layers"), countIn(why, layersPattern()));
    answer.insert(QStringLiteral("editions"), countIn(why, editionsPattern()));

    const QStringList releases = matcher.editionsOfAlbum(e.albumId);
    if (releases.isEmpty()) {
        answer.insert(QStringLiteral("familyEditions"), 0);
        answer.insert(QStringLiteral("familyCopies"), 0);
    } else {
        countFamily(db, releases, answer);
    }
    addMedium(db, matcher, dir, mbid, e, releases, answer);
}

// A guess is given whole or not at all: the release must be found and its album must have a title.
// Title and artist belong to the album, the year to the release.
void addGuess(const Matcher &matcher, const QString &mbid, QVariantMap &answer)
{
    if (mbid.isEmpty())
        return;
    const Edition e = matcher.editionByMbid(mbid);
    const QPair<QString, QString> name = matcher.albumName(matcher.releaseAlbum(mbid));
    if (!e.found || name.first.isEmpty())
        return;
    answer.insert(QStringLiteral("guessTitle"), name.first);
    answer.insert(QStringLiteral("guessArtist"), name.second);
    answer.insert(QStringLiteral("guessYear"), yearOf(e.date));
}

} // namespace

QVariantMap velmora::DetailsWorker::editionCompute(const QString &dir, QSqlDatabase &db, velmora::mb::Matcher *matcher)
{
    QVariantMap answer;
    if (dir.isEmpty() || !matcher)
        return answer;
    QString mbid;
    QString why;
    QString status;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT e.mbid, e.mb_why, e.mb_status, l.chosen_mbid FROM enrich_album e "
                                      "LEFT JOIN listener_version l ON l.dir=e.dir WHERE e.dir=?")))
            return answer;
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return answer;
        mbid = q.value(0).toString();
        why = q.value(1).toString();
        status = q.value(2).toString();
        // The left join keeps records without a listener's choice; "chosen" is then an empty
        // string.
        answer.insert(QStringLiteral("chosen"), q.value(3).toString());
    }
    // The state is stored before any release is looked up, so it stands even when the lookup adds
    // nothing. Any status other than the three tested leaves only "chosen" in the answer.
    if (status == QLatin1String("MB_OK")) {
        answer.insert(QStringLiteral("state"), QStringLiteral("sure"));
        if (!mbid.isEmpty())
            addSure(db, *matcher, dir, mbid, why, answer);
    } else if (status == QLatin1String("MB_MAYBE") || status == QLatin1String("MB_NOMATCH")) {
        answer.insert(QStringLiteral("state"),
                      status == QLatin1String("MB_MAYBE") ? QStringLiteral("maybe") : QStringLiteral("none"));
        // A record without a match can still carry a guess if its row names a release.
        addGuess(*matcher, mbid, answer);
    }
    return answer;
}
