// DSF files for TagLib 1.13, which does not know them (TagLib 2 does): the ID3v2 tag at the end of
// the file that the DSD chunk points to, and the DSD rate and length, so that FileRef reads and
// writes their tags like any other file's.
#pragma once
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

namespace velmora {

// Adds the DSF file type to TagLib's FileRef, once per process. Called before the first
// FileRef on a DSF file may be made (the library's construction, the tag writing).
void registerTagLibFileTypes();

// TagLib 1.13's File::properties and setProperties are not virtual: on a file type of the
// program's own they see only the basic fields. These reach its whole tag (ALBUMARTIST, several
// values of one field) and behave as File's own for every other file.
TagLib::PropertyMap fileProperties(TagLib::File *file);
void setFileProperties(TagLib::File *file, const TagLib::PropertyMap &map);

} // namespace velmora
