// DSF files for TagLib 1.13, which does not know them (TagLib 2 does): the ID3v2 tag at the end of
// the file that the DSD chunk points to, and the DSD rate and length, so that FileRef reads and
// writes their tags like any other file's.
#pragma once
#include <QtCore/QString>

#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

namespace velmora {

// Adds the DSF file type to TagLib's FileRef, once per process. Called before the first
// FileRef on a DSF file may be made (the library's construction, the tag writing).
void registerTagLibFileTypes();

// TagLib's FileRef on path, or a null one when path is not a regular file: a device or a FIFO
// under a music file's name would block TagLib's reader or feed it without end.
TagLib::FileRef openTagFile(const QString &path, bool readAudioProperties = true,
                            TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average);

// A file's length in milliseconds. TagLib 1.13's AudioProperties::lengthInMilliseconds is not
// virtual and answers 0 for a type of the program's own; this one knows the DSF type.
qint64 lengthInMilliseconds(const TagLib::AudioProperties *properties);

// TagLib 1.13's File::properties and setProperties are not virtual: on a file type of the
// program's own they see only the basic fields. These reach its whole tag (ALBUMARTIST, several
// values of one field) and behave as File's own for every other file.
TagLib::PropertyMap fileProperties(TagLib::File *file);
void setFileProperties(TagLib::File *file, const TagLib::PropertyMap &map);

} // namespace velmora
