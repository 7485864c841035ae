/*
 * Teaches TagLib to open DSF files and gives callers one way to reach tags and length in them and
 * in the formats TagLib knows. registerTagLibFileTypes has to run before openTagFile, since
 * FileRef reaches DsfFile through the registered DsfResolver. DsfFile checks the chunks once on
 * opening, takes its tag and properties from them, and on save rewrites what follows the samples.
 * Length and properties go through the free functions here, because those methods are not virtual
 * in TagLib 1.13 and would not reach the DSF classes.
 */
#include "dsftagfile.h"

#include "common/platform.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

// The layout: "DSD " chunk (28 bytes: id, size, whole file size, offset of the metadata or 0),
// "fmt " chunk (52 bytes: ..., channels at 24, sampling rate at 28, samples per channel at 36),
// "data" chunk (id, size including its 12 header bytes, samples), then the ID3v2 tag to the end.
constexpr long dsdChunkSize = 28;
constexpr long fmtChunkSize = 52;

// Sample count over rate as whole milliseconds, within an int; a damaged count must not wrap.
int millisecondsOf(unsigned long long samples, unsigned rate)
{
    constexpr unsigned long long most = std::numeric_limits<int>::max();
    const unsigned long long seconds = samples / rate;
    if (seconds > most / 1000)
        return int(most);
    return int(seconds * 1000 + samples % rate * 1000 / rate);
}

class DsfProperties : public TagLib::AudioProperties
{
public:
    DsfProperties(int rate, int channels, unsigned long long samples)
        : TagLib::AudioProperties(Average), m_rate(rate), m_channels(channels),
          m_seconds(int(std::min<unsigned long long>(samples / unsigned(rate), std::numeric_limits<int>::max()))),
          m_milliseconds(millisecondsOf(samples, unsigned(rate)))
    {
    }
    int length() const override { return m_seconds; }
    int milliseconds() const { return m_milliseconds; }
    // One bit per sample and channel: 2822400 Hz in stereo gives 5644 kbit/s. The product is taken
    // in 64 bits, since a large rate times six channels exceeds an int.
    int bitrate() const override { return int(qint64(m_rate) * m_channels / 1000); }
    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }

private:
    int m_rate;
    int m_channels;
    int m_seconds;
    int m_milliseconds;
};

class DsfFile : public TagLib::File
{
public:
    DsfFile(TagLib::FileName name, bool readProperties)
        : TagLib::File(name)
    {
        if (isOpen())
            read(readProperties);
    }

    TagLib::Tag *tag() const override { return m_tag.get(); }
    TagLib::ID3v2::Tag *id3() const { return m_tag.get(); }
    TagLib::AudioProperties *audioProperties() const override { return m_properties.get(); }

    bool save() override
    {
        // A valid file has a tag, because read sets m_tag wherever it does not call
        // setValid(false).
        if (readOnly() || !isValid())
            return false;
        // Rendered before the file is cut, so the old tag stays in place until the new bytes are
        // ready. An empty tag gives no bytes and a metadata offset of 0.
        const TagLib::ByteVector rendered = m_tag->isEmpty() ? TagLib::ByteVector() : m_tag->render(TagLib::ID3v2::v4);
        // The samples stay where they are; only what follows them is replaced.
        truncate(m_dataEnd);
        if (!rendered.isEmpty()) {
            seek(0, End);
            writeBlock(rendered);
        }
        const long long total = m_dataEnd + rendered.size();
        // The total size sits at byte 12 and the metadata offset at 20, both little-endian, so two
        // 8-byte writes in a row cover them: samples ending at 1000 and a tag of 200 bytes give
        // 1200 and 1000.
        seek(12);
        writeBlock(TagLib::ByteVector::fromLongLong(total, false));
        writeBlock(TagLib::ByteVector::fromLongLong(rendered.isEmpty() ? 0 : m_dataEnd, false));
        // A tag write that fell short shows as a length other than total.
        return length() == total;
    }

private:
    void read(bool readProperties)
    {
        seek(0);
        // The three reads follow on from one another, so their order matters: the data chunk's
        // header starts at byte 80.
        const TagLib::ByteVector dsd = readBlock(dsdChunkSize);
        const TagLib::ByteVector fmt = readBlock(fmtChunkSize);
        const TagLib::ByteVector data = readBlock(12);
        if (dsd.size() != dsdChunkSize || !dsd.startsWith("DSD ") || dsd.toLongLong(4U, false) != dsdChunkSize
            || fmt.size() != fmtChunkSize || !fmt.startsWith("fmt ") || data.size() != 12 || !data.startsWith("data")) {
            setValid(false);
            return;
        }
        // Sizes are checked against what is left of the file before they are added to anything:
        // a stated size near 2^63 must not overflow into a small or negative end.
        const unsigned long long dataSize = static_cast<unsigned long long>(data.toLongLong(4U, false));
        const long fileLength = length();
        const long headers = dsdChunkSize + fmtChunkSize;
        if (dataSize < 12 || fileLength < headers || dataSize > static_cast<unsigned long long>(fileLength - headers)) {
            setValid(false);
            return;
        }
        // dataSize counts its own 12 header bytes, so it is added to the 80 bytes before the
        // chunk: 4108 gives 4188.
        m_dataEnd = headers + long(dataSize);
        // DSF holds one to six channels; a rate of zero or beyond an int is no DSD stream.
        const unsigned int channels = fmt.toUInt(24U, false);
        const unsigned int rate = fmt.toUInt(28U, false);
        if (channels < 1 || channels > 6 || rate < 1 || rate > unsigned(std::numeric_limits<int>::max())) {
            setValid(false);
            return;
        }
        const long long metadata = dsd.toLongLong(20U, false);
        // An offset inside the samples or past the end of the file gives an empty tag instead of a
        // read there. save puts the tag at m_dataEnd, even if it was found further on.
        if (metadata >= m_dataEnd && metadata < fileLength)
            m_tag = std::make_unique<TagLib::ID3v2::Tag>(this, long(metadata));
        else
            m_tag = std::make_unique<TagLib::ID3v2::Tag>();
        if (readProperties) {
            const unsigned long long samples = static_cast<unsigned long long>(fmt.toLongLong(36U, false));
            m_properties = std::make_unique<DsfProperties>(int(rate), int(channels), samples);
        }
    }

    long m_dataEnd = 0;
    std::unique_ptr<TagLib::ID3v2::Tag> m_tag;
    std::unique_ptr<DsfProperties> m_properties;
};

class DsfResolver : public TagLib::FileRef::FileTypeResolver
{
public:
    TagLib::File *createFile(TagLib::FileName fileName, bool readProperties,
                             TagLib::AudioProperties::ReadStyle) const override
    {
        // Null hands the file back to FileRef, which goes on to its own types.
        if (!QFile::decodeName(fileName).endsWith(QLatin1String(".dsf"), Qt::CaseInsensitive))
            return nullptr;
        auto file = std::make_unique<DsfFile>(fileName, readProperties);
        // FileRef takes over the released file; an invalid one is deleted here with the
        // unique_ptr.
        return file->isValid() ? file.release() : nullptr;
    }
};

} // namespace

TagLib::FileRef openTagFile(const QString &path, bool readAudioProperties, TagLib::AudioProperties::ReadStyle style)
{
    if (!platform::isRegularFile(path))
        return TagLib::FileRef();
    return TagLib::FileRef(QFile::encodeName(path).constData(), readAudioProperties, style);
}

qint64 lengthInMilliseconds(const TagLib::AudioProperties *properties)
{
    if (!properties)
        return 0;
    if (const auto *dsf = dynamic_cast<const DsfProperties *>(properties))
        return dsf->milliseconds();
    return properties->lengthInMilliseconds();
}

TagLib::PropertyMap fileProperties(TagLib::File *file)
{
    if (!file)
        return {};
    if (auto *dsf = dynamic_cast<DsfFile *>(file))
        return dsf->id3() ? dsf->id3()->properties() : TagLib::PropertyMap();
    return file->properties();
}

void setFileProperties(TagLib::File *file, const TagLib::PropertyMap &map)
{
    if (!file)
        return;
    // For DSF this changes the tag in memory; the file itself changes when save is called.
    if (auto *dsf = dynamic_cast<DsfFile *>(file)) {
        if (dsf->id3())
            dsf->id3()->setProperties(map);
        return;
    }
    file->setProperties(map);
}

void registerTagLibFileTypes()
{
    static std::once_flag once;
    // TagLib keeps the bare pointer, hence the static object; call_once keeps a repeated call from
    // adding the resolver twice.
    std::call_once(once, [] {
        static DsfResolver resolver;
        TagLib::FileRef::addFileTypeResolver(&resolver);
    });
}

} // namespace velmora
