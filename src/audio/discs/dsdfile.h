// Reader of stereo DSD files (DSF and DFF): one uniform stream whatever the container, the two
// channels interleaved byte by byte with the earliest sample in each byte's most significant bit.
#pragma once

#include "audio/readahead.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dsdfile {

struct Reader
{
    Reader() = default;
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::FILE *file = nullptr;
    std::unique_ptr<velmora::readahead::Reader> readAhead;
    bool useReadAhead = false; // set by the user before open
    std::function<bool()> stop; // set by the user before open; asked while read-ahead waits
    bool interrupted = false; // the last read was ended by stop
    bool isDff = false;
    bool msbFirst = false; // DSF: bits per sample was 8
    uint32_t channels = 2;
    uint32_t sampleRate = 0; // one-bit samples per second per channel
    int64_t dataOffset = 0;
    uint64_t dataLeft = 0;
    uint64_t totalBytes = 0; // length of the interleaved stream delivered
    uint64_t position = 0;
    int32_t blockSize = 0; // DSF block size per channel; 0 for DFF
    uint64_t bytesPerChannel = 0; // DSF: sample count / 8 when usable, else 0
    uint64_t bytesPerChannelLeft = 0;
    uint64_t dataLength = 0;
    std::vector<unsigned char> block; // DSF: the current block group, interleaved
    size_t blockPos = 0;
    std::string error; // message of the last failed open

    // path is the file name as UTF-8 bytes.
    bool open(const std::string &path);
    // Up to length bytes of the stream; 0 at the end, when closed or for length <= 0; -1 when stop
    // ended the read before any byte arrived.
    int32_t read(void *buffer, int32_t length);
    // Moves to a whole frame (DFF) or the start of a block group (DSF) at or before bytePosition;
    // position then holds where it landed. False only when nothing is open.
    bool seek(uint64_t bytePosition);
    void close();

private:
    bool fail(const char *message);
    bool fail(const std::string &message);
    int64_t readRaw(void *buffer, int64_t length);
    bool seekRaw(int64_t offset);
    bool fillBlock();
    bool openDff(uint64_t fileSize);
    bool openDsf(uint64_t fileSize);
    bool readAt(uint64_t offset, void *buffer, size_t length);
};

} // namespace dsdfile
