/*
 * Computes a print for each album folder that belongs to a family and stores it in
 * albums.sound_fp. A batch picks its rows, reads the files with no transaction open, then writes
 * the prints in one short transaction. The ordinary pass finds its work where sound_fp_at differs
 * from mtime; the retry pass walks the rows marked "!" in order of dir and keeps its place in the
 * meta table between calls. FLAC MD5s are tried first, file sizes after them.
 */
#include "soundprints.h"

#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::family {

namespace {

// Stored in sound_fp like a print. The retry query looks for the same '!' as a literal, so the two
// must stay equal.
const QString kUnreadable = QStringLiteral("!");

// The MD5 of one FLAC file's STREAMINFO; *unreadable when the file could not be read at all.
QByteArray flacMd5(const QString &path, bool *unreadable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *unreadable = true;
        return {};
    }
    QByteArray head = file.read(10);
    // An ID3v2 tag may stand before the FLAC data. Its size is four bytes of 7 bits each, not
    // counting the 10-byte header: bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at
    // 267.
    if (head.size() == 10 && head.startsWith("ID3")) {
        const auto b = [&head](int i) { return quint32(quint8(head.at(i))) & 0x7f; };
        qint64 start = qint64((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + 10;
        // From version 4 on, a flag bit tells of a footer of 10 more bytes, which the size leaves
        // out as well.
        if (quint8(head.at(3)) > 3 && (quint8(head.at(5)) & 0x10))
            start += 10;
        // A tag that claims to reach the end of the file or beyond means no MD5, not an unreadable
        // file, so the folder falls back to sizes.
        if (start >= file.size() || !file.seek(start))
            return {};
        head.clear();
    }
    // Tops head up to 42 bytes: 32 more without a tag, all 42 after one. That is 4 for "fLaC", 4
    // for the block header and 34 for STREAMINFO, whose last 16 bytes, from offset 26, are the
    // MD5.
    head += file.read(42 - head.size());
    if (file.error() != QFileDevice::NoError) {
        *unreadable = true;
        return {};
    }
    // The top bit of the block header only says whether it is the last block, so it is masked off;
    // type 0 is STREAMINFO.
    if (head.size() < 42 || !head.startsWith("fLaC") || (quint8(head.at(4)) & 0x7f) != 0)
        return {};
    const int blockLength = (quint8(head.at(5)) << 16) | (quint8(head.at(6)) << 8) | quint8(head.at(7));
    if (blockLength != 34)
        return {};
    const QByteArray md5 = head.mid(26, 16);
    // FLAC writes zeros where the encoder stored no MD5. Taken as a value they would make
    // unrelated recordings look alike.
    if (md5 == QByteArray(16, '\0'))
        return {};
    return md5;
}

QString hexSha1(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

// The folder's files as its track list names them, each once, made full against the folder.
QStringList pathsOf(const QString &dir, const QString &tracklist)
{
    QStringList paths;
    QString last;
    const QJsonDocument doc = QJsonDocument::fromJson(tracklist.toUtf8());
    if (!doc.isArray())
        return paths;
    for (const QJsonValue &t : doc.array()) {
        const QString stored = t.toObject().value(QLatin1String("path")).toString();
        // Several tracks may name one file, as with an album kept in a single file; repeats that
        // follow each other count once, so a, a, b gives a, b.
        if (stored.isEmpty() || stored == last)
            continue;
        last = stored;
        paths << loc::trackFull(dir, stored);
    }
    return paths;
}

} // namespace

QString flacSoundprint(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    // All names are checked before a file is opened, so a mixed folder costs no reading here.
    for (const QString &p : paths)
        if (!p.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive))
            return {};
    QList<QByteArray> md5s;
    for (const QString &p : paths) {
        bool unreadable = false;
        const QByteArray md5 = flacMd5(p, &unreadable);
        if (unreadable)
            return kUnreadable;
        if (md5.isEmpty())
            return {};
        md5s << md5;
    }
    // Sorted so that the print does not depend on track order or file names.
    std::sort(md5s.begin(), md5s.end());
    QByteArray all;
    for (const QByteArray &m : std::as_const(md5s))
        all += m;
    return hexSha1(all);
}

QString sizeSoundprint(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    QList<qint64> sizes;
    for (const QString &p : paths) {
        const QFileInfo info(p);
        if (!info.exists())
            return kUnreadable;
        if (!info.isFile() || info.size() == 0)
            return {};
        sizes << info.size();
    }
    std::sort(sizes.begin(), sizes.end());
    // The ';' keeps the sizes 12 and 3 apart from 1 and 23. The MD5s above need no separator, as
    // each is 16 bytes long.
    QByteArray text;
    for (qint64 s : std::as_const(sizes))
        text += QByteArray::number(s) + ';';
    return QStringLiteral("s:") + hexSha1(text);
}

QString soundprintOf(const QStringList &paths)
{
    // "!" is not empty, so it is returned as it is. A size print in its place would hide the
    // folder from the retry pass.
    const QString flac = flacSoundprint(paths);
    return flac.isEmpty() ? sizeSoundprint(paths) : flac;
}

int soundprints(QSqlDatabase &db, int limit, const std::function<bool()> &stop, int *done, bool retry)
{
    if (done)
        *done = 0;
    QString cursor;
    bool hadCursor = false;
    QSqlQuery pick(db);
    pick.setForwardOnly(true);
    if (retry) {
        QSqlQuery c(db);
        if (c.exec(QStringLiteral("SELECT value FROM meta WHERE key='soundfp_retry_after'")) && c.next()) {
            cursor = c.value(0).toString();
            hadCursor = !cursor.isEmpty();
        }
        // A row marked "!" has its sound_fp_at set too, so the ordinary pass leaves it alone until
        // mtime changes; this query finds it by the mark.
        pick.prepare(QStringLiteral("SELECT dir, coalesce(tracklist,''), mtime FROM albums INDEXED BY i_al_soundfp_retry "
                                    "WHERE family IS NOT NULL AND sound_fp='!' AND dir > ? ORDER BY dir LIMIT ?"));
        // A null text would bind as NULL, and nothing is greater than NULL.
        pick.addBindValue(cursor.isNull() ? QStringLiteral("") : cursor);
    } else {
        // IS NOT also picks rows whose sound_fp_at is still NULL, which != would miss.
        pick.prepare(QStringLiteral("SELECT dir, coalesce(tracklist,''), mtime FROM albums INDEXED BY i_al_soundfp "
                                    "WHERE family IS NOT NULL AND sound_fp_at IS NOT mtime LIMIT ?"));
    }
    pick.addBindValue(limit + 1);
    if (!execLogged(pick, "soundprints: pick"))
        return 2;
    struct Row
    {
        QString dir;
        QString tracklist;
        qint64 mtime = 0;
        QString print;
    };
    QList<Row> rows;
    while (pick.next())
        rows.append({pick.value(0).toString(), pick.value(1).toString(), pick.value(2).toLongLong(), {}});
    pick.finish();
    // A retry walk with nothing left after its cursor deletes it, so the next retry begins again
    // at the first folder.
    if (rows.isEmpty()) {
        if (retry && hadCursor) {
            QSqlQuery reset(db);
            execLogged(reset, QStringLiteral("DELETE FROM meta WHERE key='soundfp_retry_after'"), "soundprints: cursor reset");
        }
        return 0;
    }
    bool more = false;
    if (rows.size() > limit) {
        rows.removeLast();
        more = true;
    }
    QElapsedTimer timer;
    timer.start();
    QList<Row> kept;
    for (Row &row : rows) {
        // Unless stop says otherwise, at least one folder is printed however slow the disk is;
        // after that, a second is the limit. Rows not reached are unchanged and will be picked
        // again.
        if ((stop && stop()) || (!kept.isEmpty() && timer.elapsed() > 1000)) {
            more = true;
            break;
        }
        row.print = soundprintOf(pathsOf(row.dir, row.tracklist));
        kept << row;
    }
    SqlTransaction tx(db, "soundprints");
    if (!tx.begin())
        return 2;
    QSqlQuery up(db);
    // The test on mtime leaves a row alone if its folder was scanned anew while the files were
    // being read; its sound_fp_at then still differs and it comes up again.
    up.prepare(QStringLiteral("UPDATE albums SET sound_fp=?, sound_fp_at=? WHERE dir=? AND mtime=?"));
    int printed = 0;
    for (const Row &row : std::as_const(kept)) {
        // No print is stored as NULL, but sound_fp_at is set all the same, so the folder is not
        // read again until its mtime changes.
        up.bindValue(0, row.print.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.print));
        up.bindValue(1, row.mtime);
        up.bindValue(2, row.dir);
        up.bindValue(3, row.mtime);
        if (!execLogged(up, "soundprints: up")) {
            tx.rollback();
            return 2;
        }
        // A retry counts only folders that are no longer "!"; the ordinary pass counts every
        // folder it handled.
        if (!retry || row.print != kUnreadable)
            ++printed;
    }
    // Saved in the same transaction as the prints, so cursor and prints advance together. If the
    // batch ended at /m/K with more to come, the next retry asks for dir > /m/K; otherwise the
    // cursor is emptied.
    if (retry && !kept.isEmpty()) {
        QSqlQuery c(db);
        c.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('soundfp_retry_after',?)"));
        c.addBindValue(more ? kept.constLast().dir : QStringLiteral(""));
        if (!execLogged(c, "soundprints: cursor")) {
            tx.rollback();
            return 2;
        }
    }
    if (!tx.commit())
        return 2;
    if (done)
        *done = printed;
    // A retry never asks to be called again at once: what is left waits behind the cursor for a
    // later pass.
    return !retry && more ? 1 : 0;
}

} // namespace velmora::family
