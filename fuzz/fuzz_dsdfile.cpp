// The DSF and DFF reader over any bytes written as a file: open, read to the end (bounded), seek
// and read again.
#include "fuzzsupport.h"
#include "audio/discs/dsdfile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = velmora::fuzz::writeInput(QStringLiteral("track.dsd"), data, size);
    dsdfile::Reader reader;
    if (!reader.open(path.toStdString()))
        return 0;
    std::vector<unsigned char> buffer(4096);
    for (int reads = 0; reads < 256; ++reads) {
        if (reader.read(buffer.data(), int32_t(buffer.size())) <= 0)
            break;
    }
    for (const uint64_t at : {reader.totalBytes / 2, reader.totalBytes, reader.totalBytes + 4096, uint64_t(0)}) {
        reader.seek(at);
        reader.read(buffer.data(), int32_t(buffer.size()));
    }
    reader.read(buffer.data(), 0);
    reader.read(buffer.data(), -1);
    reader.close();
    return 0;
}
