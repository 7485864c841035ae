// The program's DSF file type for TagLib over any bytes written as a .dsf file: read its tag and
// properties, and write a tag back into it when it opens.
#include "fuzzsupport.h"
#include "library/tags/dsftagfile.h"

#include <taglib/audioproperties.h>
#include <taglib/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmora::registerTagLibFileTypes();
    const QString path = velmora::fuzz::writeInput(QStringLiteral("track.dsf"), data, size);
    {
        TagLib::FileRef ref = velmora::openTagFile(path);
        if (ref.isNull() || !ref.file())
            return 0;
        if (const TagLib::AudioProperties *audio = ref.audioProperties()) {
            (void)audio->lengthInMilliseconds();
            (void)audio->bitrate();
            (void)audio->sampleRate();
        }
        TagLib::PropertyMap properties = velmora::fileProperties(ref.file());
        properties.replace("ALBUM", TagLib::String("Fuzzed", TagLib::String::UTF8));
        velmora::setFileProperties(ref.file(), properties);
        ref.save();
    }
    const TagLib::FileRef again = velmora::openTagFile(path);
    if (!again.isNull())
        velmora::fileProperties(again.file());
    return 0;
}
