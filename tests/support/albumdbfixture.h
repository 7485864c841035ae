// Album database files for the tests, written by make-albumdb.py beside this file.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

// Writes the curated album database (and `releases` generated ones) at path; extra arguments go to
// the script as they stand ("--word-bag", "--fold", stamp). False, with the script's output as a
// warning, when it fails.
bool makeAlbumDb(const QString &path, int releases = 0, const QStringList &extra = {});

// The MBID text of curated release `id` as the script writes it.
QString fixtureMbid(int id);

// The MBID text of a row of the script's people set (rows 7000-7999); kind 0 releases, 1 artists.
QString peopleMbid(int number, int kind = 0);

// Runs statements on a writable connection of its own, to bend a written file into a bad one.
bool alterAlbumDb(const QString &path, const QStringList &statements);

// Inverts the bytes of leaf pages of a table's rows, past each page's header: the file opens and
// passes its stamps, and a question that reads those rows fails as damaged. every: all of the
// table's leaf pages; otherwise the one in the middle.
bool damageTablePages(const QString &path, const QString &table, bool every = false);

} // namespace velmora::test
