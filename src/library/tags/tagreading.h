// Reading one file's tags with TagLib through a stream of the program's own. TagLib's own stream
// opens the file for writing when it may, and asks the kernel for every small piece it reads and
// for the file's length again at each read and seek: dozens of calls for a file's few kilobytes of
// tags. This stream opens the file read-only once and reads it in a few large pieces. TagLib
// parses the same bytes either way, so what it answers is the same.
#pragma once
#include <QtCore/QString>

#include <taglib/fileref.h>

#include <memory>

namespace velmora {

class TagReading
{
public:
    // Null (ref().isNull()) when path is not a regular file or cannot be opened. A DSF file goes
    // through the program's own DSF type, which opens the file by its name.
    explicit TagReading(const QString &path, bool readAudioProperties = true,
                        TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average);
    ~TagReading();
    TagReading(const TagReading &) = delete;
    TagReading &operator=(const TagReading &) = delete;

    const TagLib::FileRef &ref() const { return m_ref; }

private:
    // The stream outlives the file TagLib makes on it: m_ref is destroyed first.
    std::unique_ptr<TagLib::IOStream> m_stream;
    TagLib::FileRef m_ref;
};

} // namespace velmora
