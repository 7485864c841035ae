// How the album database packs its columns, and the small conversions every reader of it shares.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

// The 16 stored bytes of an MBID text: hyphens removed, the rest read as hexadecimal (other
// characters skipped), so upper case and missing hyphens find the same row.
QByteArray mbidBlob(const QString &mbid);
// 32 lower-case hexadecimal digits grouped 8-4-4-4-12; a value of another length as plain hex.
QString mbidText(const QByteArray &bytes);
// The first four characters of a date text.
QString yearOf(const QString &date);
// "Promotion", "Bootleg", "Pseudo-Release", "Withdrawn", "Cancelled" for 2..6; empty otherwise.
QString releaseStatusName(int status);
// A release country as words: the territory's English name for an ISO code, "Worldwide" and
// "Europe" for the album database's XW and XE, the names of countries gone (SU, YU, XG, XC, CS),
// nothing for XU (unknown); a code no table knows stays as given.
QString releaseCountryName(const QString &code);

// Track titles split at U+001F with empty parts kept; an empty value gives one empty title.
QStringList decodeTitles(const QString &titles);
// Two bytes per track, little-endian whole seconds; a final odd byte is ignored.
QList<int> decodeSeconds(const QByteArray &secs);
// Running totals of the per-medium track counts, empty parts dropped ("12,10" gives 12, 22).
QList<int> decodeDiscEnds(const QString &discs);
// Per-medium track counts with empty parts kept as media of 0 tracks ("12,,10" gives 12, 0, 10).
QList<int> decodeDiscCounts(const QString &discs);
// The work on each of trackCount tracks (0 for none) from the (gap, work) varint pairs. Empty when
// the value is empty or unreadable as a whole: a pair cut off, a ninth byte with its high bit set,
// or a track at or past trackCount.
QList<qint64> decodeCompositions(const QByteArray &value, int trackCount);
// Format ids of a release, empty parts dropped, a part that is no number as 0.
QList<int> decodeFormatIds(const QString &formats);

} // namespace velmora::mb
