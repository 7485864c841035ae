/*
 * Turns the library's map of a record's versions into the JSON a phone shows. versionsJson
 * flattens the groups into one list of rows, each made by versionRow, and adds the box with its
 * discs when there is one. The lines of text for format and edition are put together here from
 * whichever parts are filled. Album records are looked up folder by folder with a single
 * statement, which the caller must have prepared and which all rows and discs share.
 */
#include "remote/queries/versionrows.h"

#include "audio/compare/comparesession.h"
#include "library/scan/sourcehint.h"
#include "remote/queries/albumrecord.h"

#include <QtCore/QJsonArray>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

namespace velmora {

namespace {

const QString dot = QStringLiteral(" \u00b7 ");

QString text(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

// The edition's year comes from the group, as the row map is not asked for it. "several" says that
// the record has more than one version in all, not just in this group.
QJsonObject versionRow(const QVariantMap &r, const QString &editionYear, bool several, QSqlQuery &albumQuery)
{
    QJsonObject row;
    row.insert(QLatin1String("format"), formatLine(r));
    row.insert(QLatin1String("dir"), text(r, "dir"));
    row.insert(QLatin1String("here"), r.value(QStringLiteral("here")).toBool());
    row.insert(QLatin1String("starred"), r.value(QStringLiteral("starred")).toBool());
    // With one version there is nothing to choose between.
    row.insert(QLatin1String("byDefault"), several && r.value(QStringLiteral("byDefault")).toBool());
    // A row that says nothing about it counts as playable, while the other flags are false when
    // missing.
    row.insert(QLatin1String("playable"), r.value(QStringLiteral("playable"), true).toBool());
    row.insert(QLatin1String("wayKey"), text(r, "wayKey"));
    row.insert(QLatin1String("hint"), text(r, "hint"));
    row.insert(QLatin1String("label"), scan::editionFacts(r, editionYear));
    const QString tell = text(r, "tell");
    if (!tell.isEmpty())
        row.insert(QLatin1String("tell"), tell);
    row.insert(QLatin1String("wayKind"), text(r, "wayKind"));
    row.insert(QLatin1String("sound"), text(r, "sound"));
    row.insert(QLatin1String("canCompare"), comparableVersion(r));
    // Sent only when the builder set them, so the phone can tell no comparison from an empty one.
    for (const char *key : {"rel", "relLoud"}) {
        if (r.contains(QLatin1String(key)))
            row.insert(QLatin1String(key), QJsonObject::fromVariantMap(r.value(QLatin1String(key)).toMap()));
    }
    const QStringList alsoAt = r.value(QStringLiteral("alsoAt")).toStringList();
    // Counts the entries of "alsoAt" alone: two further places give 2, and a missing list gives 0
    // with an empty array.
    row.insert(QLatin1String("copies"), int(alsoAt.size()));
    row.insert(QLatin1String("alsoAt"), QJsonArray::fromStringList(alsoAt));
    row.insert(QLatin1String("part"), text(r, "part"));
    row.insert(QLatin1String("partOf"), r.value(QStringLiteral("partOf")).toInt());
    row.insert(QLatin1String("loud"), loudnessJson(r));
    // A folder without a record leaves "album" out, but the version itself is still listed.
    const QJsonObject album = albumJsonForDir(albumQuery, text(r, "dir"));
    if (!album.isEmpty())
        row.insert(QLatin1String("album"), album);
    return row;
}

// Lists the discs in the builder's order. A disc always has an "album" field, which versionRow
// leaves out when it is empty.
QJsonObject boxJson(const QVariantMap &box, QSqlQuery &albumQuery)
{
    QJsonArray cds;
    for (const QVariant &v : box.value(QStringLiteral("cds")).toList()) {
        const QVariantMap disc = v.toMap();
        QJsonObject cd;
        // These keep the type they have in the map, and a key the disc lacks is not sent at all.
        for (const char *key : {"n", "last", "title", "year", "alsoOwn", "here"}) {
            if (disc.contains(QLatin1String(key)))
                cd.insert(QLatin1String(key), QJsonValue::fromVariant(disc.value(QLatin1String(key))));
        }
        cd.insert(QLatin1String("album"), albumJsonForDir(albumQuery, text(disc, "dir")));
        // The second record comes from "ownDir", a different folder from the disc's "dir", and is
        // looked up only for a disc marked "alsoOwn".
        if (disc.value(QStringLiteral("alsoOwn")).toBool())
            cd.insert(QLatin1String("own"), albumJsonForDir(albumQuery, text(disc, "ownDir")));
        cds.append(cd);
    }
    return QJsonObject{{QLatin1String("title"), text(box, "title")},
                       {QLatin1String("discs"), box.value(QStringLiteral("discs")).toInt()},
                       {QLatin1String("cds"), cds}};
}

} // namespace

// Without a "gid" the other fields are ignored, even if filled. With one, empty parts and "0", the
// text of an unset number, are passed over: year 1987, no label, catno "0" and country "DE" give
// "1987 · DE".
QString editionLine(const QVariantMap &edition)
{
    QStringList parts;
    if (!text(edition, "gid").isEmpty()) {
        for (const char *key : {"year", "label", "catno", "country"}) {
            const QString part = text(edition, key);
            if (!part.isEmpty() && part != QLatin1String("0"))
                parts << part;
        }
    }
    return parts.isEmpty() ? QStringLiteral("Edition not identified") : parts.join(dot);
}

// Joins the filled parts in a fixed order. Badge "FLAC", no sound or part, 12 tracks and time
// "48:10" give "FLAC · 12 tr · 48:10"; without a track count the time is left out too.
QString formatLine(const QVariantMap &r)
{
    QStringList parts;
    for (const char *key : {"badge", "sound", "part", "boxPart"}) {
        const QString part = text(r, key);
        if (!part.isEmpty())
            parts << part;
    }
    const int tracks = r.value(QStringLiteral("tracks")).toInt();
    if (tracks > 0) {
        QString count = QString::number(tracks) + QStringLiteral(" tr");
        const QString time = text(r, "time");
        if (!time.isEmpty())
            count += dot + time;
        parts << count;
    }
    return parts.join(dot);
}

// Prefers the measurement of the whole album and falls back on "first" when the key "album" is
// absent. "whole" tells the phone which one it got, and is missing together with the figures when
// there is no measurement.
QJsonObject loudnessJson(const QVariantMap &r)
{
    const QVariantMap loud = r.value(QStringLiteral("loud")).toMap();
    QJsonObject out;
    out.insert(QLatin1String("unsupported"), loud.value(QStringLiteral("unsupported")).toBool());
    const bool whole = loud.contains(QStringLiteral("album"));
    const QVariantMap measure = loud.value(whole ? QStringLiteral("album") : QStringLiteral("first")).toMap();
    if (!measure.isEmpty()) {
        out.insert(QLatin1String("whole"), whole);
        // Each figure is sent only if it was measured, so a missing one is not mistaken for 0.
        for (const char *key : {"lufs", "lra", "dr", "peak"}) {
            if (measure.contains(QLatin1String(key)))
                out.insert(QLatin1String(key), QJsonValue::fromVariant(measure.value(QLatin1String(key))));
        }
    }
    static const QStringList lossy{QStringLiteral("MP3"), QStringLiteral("AAC"), QStringLiteral("OGG"),
                                   QStringLiteral("WMA"), QStringLiteral("OPUS"), QStringLiteral("M4A")};
    // The badge is compared whole and in capitals, so "mp3" counts as lossy and "FLAC" does not.
    out.insert(QLatin1String("lossy"), lossy.contains(text(r, "badge").toUpper()));
    return out;
}

// An empty map, as when there is no library, gives count 0 and no rows.
QJsonObject versionsJson(const QVariantMap &v, QSqlQuery &albumQuery)
{
    const int count = v.value(QStringLiteral("count")).toInt();
    QJsonArray rows;
    for (const QVariant &g : v.value(QStringLiteral("groups")).toList()) {
        const QVariantMap group = g.toMap();
        const QVariantMap edition = group.value(QStringLiteral("edition")).toMap();
        const QString year = text(edition, "year");
        bool first = true;
        for (const QVariant &rv : group.value(QStringLiteral("rows")).toList()) {
            QJsonObject row = versionRow(rv.toMap(), year, count > 1, albumQuery);
            // Only the first row of a group carries the edition line, which marks where a group
            // starts in the flat list. Groups of two rows and one row give three rows, with
            // "edition" on the first and the third.
            if (first)
                row.insert(QLatin1String("edition"), editionLine(edition));
            first = false;
            rows.append(row);
        }
    }
    QJsonObject answer{{QLatin1String("count"), count},
                       {QLatin1String("rows"), rows},
                       {QLatin1String("badgeKind"), text(v, "badgeKind")},
                       {QLatin1String("badgeN"), v.value(QStringLiteral("badgeN")).toInt()}};
    // "discDirs" and "box" are optional: a phone must take their absence as none.
    if (v.contains(QStringLiteral("discDirs")))
        answer.insert(QLatin1String("discDirs"),
                      QJsonArray::fromStringList(v.value(QStringLiteral("discDirs")).toStringList()));
    const QVariantMap box = v.value(QStringLiteral("box")).toMap();
    if (!box.isEmpty())
        answer.insert(QLatin1String("box"), boxJson(box, albumQuery));
    return answer;
}

} // namespace velmora
