// Track titles as keys under which two versions' songs count as the same, and the disc number a
// folder name or an album title carries. Pure text work, any thread.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::family {

// The key of one title: numbering, bracketed remarks and placeholders out, folded and romanised;
// empty when the title names nothing.
QString foldTrackTitle(const QString &title);
// The key of the whole title and, for "Artist - Song", the song's key too.
QStringList trackTitleKeys(const QString &title);
// The "title" of every element of a stored track list, "" where one has none; empty for text
// that is not a JSON array.
QStringList tracklistTitles(const QString &tracklistJson);
// 1-99 from "CD2", "Disc 02", "disk_3" ... in the folder's last name or the title; 0 when none.
int discNumberOf(const QString &folder, const QString &title);

} // namespace velmora::family
