// The people on a release, once each with one role, in the order the record page shows them.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namefolding.h"
#include "records/specialartists.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::mb {
namespace {

// Builds the list of people for one release in three questions: the MBID gives the release id, the
// credits give one row per artist with the roles grouped, and the release row gives its credited
// artist in case the credits leave that person out. roleOf cuts each group of roles down to one,
// and shownBefore orders the list at the end by library albums, kind of role, photo and name. The
// gids already listed are remembered between the second and third question, so nobody appears
// twice. The role names here match what roleOf returns, and they send technical and design work
// behind the performers.
const QSet<QString> &productionRoles()
{
    static const QSet<QString> roles = {
        QStringLiteral("producer"),    QStringLiteral("engineer"), QStringLiteral("mastering"),
        QStringLiteral("recording"),   QStringLiteral("mix"),      QStringLiteral("photography"),
        QStringLiteral("design/illustration"), QStringLiteral("liner notes"), QStringLiteral("art direction"),
    };
    return roles;
}

// The first of the grouped role names, or what it carries in its first parentheses.
QString roleOf(const QString &grouped)
{
    // The cut at the comma comes first, even inside parentheses: "vocals (lead, solo)" becomes
    // "vocals (lead" and ends as "lead".
    QString role = grouped.section(QLatin1Char(','), 0, 0).trimmed();
    const qsizetype open = role.indexOf(QLatin1Char('('));
    if (open < 0)
        return role;
    role = role.mid(open + 1);
    while (role.endsWith(QLatin1Char(')')))
        role.chop(1);
    // A nested parenthesis is cut off as well: "guitar (bass (electric))" has become "bass
    // (electric" by now and ends as "bass". The search starts at 1 so that a parenthesis at the
    // very front cannot empty the role.
    const qsizetype inner = role.indexOf(QLatin1Char('('), 1);
    if (inner >= 0)
        role.truncate(inner);
    return role.trimmed();
}

// Each test speaks only when the two differ, so a later one just breaks ties of the earlier ones.
// std::sort needs this to stay a strict order: two people equal in everything must give false both
// ways.
bool shownBefore(const Credit &a, const Credit &b)
{
    const bool aLibrary = a.libraryAlbums > 0, bLibrary = b.libraryAlbums > 0;
    if (aLibrary != bLibrary)
        return aLibrary;
    const bool aProduction = productionRoles().contains(a.role), bProduction = productionRoles().contains(b.role);
    if (aProduction != bProduction)
        return !aProduction;
    const bool aPhoto = !a.photo.file.isEmpty(), bPhoto = !b.photo.file.isEmpty();
    if (aPhoto != bPhoto)
        return aPhoto;
    return a.name < b.name;
}

} // namespace

// The keys of libraryAlbums must be names folded by foldName; a person not found there counts as
// having no albums. An unknown MBID, a closed database or a failed credits question gives an empty
// list.
QList<Credit> Matcher::credits(const QString &mbid, const QHash<QString, int> &libraryAlbums) const
{
    const IoStep step("συντελεστές");
    QList<Credit> people;
    if (!isOpen() || mbid.isEmpty())
        return people;
    const QSqlDatabase db = database();
    qint64 releaseId = 0;
    {
        QSqlQuery q(db);
        if (!prepareOrWarn(q, QStringLiteral("select id from release where gid = ?"), "a release id by MBID"))
            return people;
        q.bindValue(0, mbidBlob(mbid));
        if (!askPrepared(q) || !q.next())
            return people;
        releaseId = q.value(0).toLongLong();
    }
    if (releaseId <= 0)
        return people;
    // Gids of the people already listed, checked before the credited artist is added.
    QSet<QString> answered;
    {
        QSqlQuery q(db);
        // Grouping by artist gives one row per person however many roles they have. The photo is a
        // left join: people without one stay in the list, with empty photo texts that shownBefore
        // ranks lower.
        if (!prepareOrWarn(q,
                           QStringLiteral("select a.gid, a.name, group_concat(distinct ro.name), p.file, p.author, p.licence "
                                          "from credit c join artist a on a.id = c.artist join role ro on ro.id = c.role left "
                                          "join photo p on p.artist = a.id where c.release = ? group by a.id"),
                           "an album's credits"))
            return people;
        q.bindValue(0, releaseId);
        if (!askPrepared(q))
            return people;
        while (q.next()) {
            const QString name = q.value(1).toString();
            if (isSpecialArtist(name))
                continue;
            Credit credit;
            credit.gid = mbidText(q.value(0).toByteArray());
            credit.name = name;
            credit.role = roleOf(q.value(2).toString());
            credit.photo = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString()};
            credit.libraryAlbums = libraryAlbums.value(foldName(name));
            answered.insert(credit.gid);
            people.append(credit);
        }
        // Half a list would look like the whole one, so a read that broke off returns nobody.
        if (!rowsReadWhole(q))
            return {};
    }
    QSqlQuery q(db);
    if (!prepareOrWarn(q,
                       QStringLiteral("select a.gid, a.name, p.file, p.author, p.licence, r.artist from release r join artist a "
                                      "on a.gid = r.artist_gid left join photo p on p.artist = a.id where r.id = ?"),
                       "the credited artist of a release"))
        return people;
    q.bindValue(0, releaseId);
    if (q.exec() && q.next()) {
        const QString gid = mbidText(q.value(0).toByteArray());
        const QString name = q.value(1).toString();
        // The credited artist is added only when the credits did not name them already.
        if (!name.isEmpty() && !answered.contains(gid) && !isSpecialArtist(name)) {
            Credit credit;
            credit.gid = gid;
            credit.name = name;
            // "Composer; Orchestra, Conductor": the credited artist leads as the composer.
            credit.role = q.value(5).toString().contains(QLatin1Char(';')) ? QStringLiteral("composer") : QString();
            credit.photo = {q.value(2).toString(), q.value(3).toString(), q.value(4).toString()};
            credit.libraryAlbums = libraryAlbums.value(foldName(name));
            people.append(credit);
        }
    }
    std::sort(people.begin(), people.end(), shownBefore);
    return people;
}

} // namespace velmora::mb
