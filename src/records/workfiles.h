// The download's work files in the records folder, the record of the last unpacked file that was
// placed, the move of a finished unpacked file to its records name, and the read back of a whole
// file from the disk. All of it runs on the download's job thread with the records folder locked.
#pragma once
#include <QtCore/QString>

#include <functional>

namespace velmora::mb {

// Fixed names: at most one download is ever in progress. Nothing is created.
QString compressedPartPath();
QString compressedOwnerPath();
QString plainPartPath();
QString plainOwnerPath();

// The last unpacked file that was placed; lets the final check read it back instead of running
// quick_check when the file is untouched.
struct UnpackedMark
{
    QString path;
    qint64 size = -1;
    qint64 mtime = -1; // milliseconds since the epoch
    QString plain;     // SHA-256 of the unpacked bytes, lower-case hex
};

// Stores the mark in mb/unpacked (the file name only) and syncs the settings.
void noteUnpacked(const UnpackedMark &mark);
// The stored mark, or the empty mark when the setting is missing or doubtful.
UnpackedMark readUnpackedMark();

// Moves the unpacked file at path to its records name; returns that path, or empty with *error set
// ("schema" when this build cannot read the file's kind).
QString placeUnpackedDatabase(const QString &path, QString *error = nullptr);

struct ReadBackResult
{
    bool ok = false;      // read whole, and as long as when the read began
    bool stopped = false; // the stop test asked to stop
    QString sha256;       // lower-case hex; only when ok
    QString error;        // a lower-case phrase when the read failed
    qint64 bytes = 0;
};

// Reads the file from the disk (not the page cache) and hashes it. The stop test is asked before
// every read; progress gets the bytes read so far, at most once per 32 MiB.
ReadBackResult readBackFile(const QString &path, const std::function<bool()> &stop = {},
                            const std::function<void(qint64)> &progress = {});

} // namespace velmora::mb
