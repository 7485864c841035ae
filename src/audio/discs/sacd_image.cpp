/*
 * Opens a disc image, works out how its 2048-byte sectors lie in the file, and reads the table of
 * contents into a Disc. open tries two fixed layouts, then the ones findSectorLayouts derives from
 * where the signature occurs. Each try goes through readMasterToc, which has readArea load one or
 * two areas, with readTrackTexts filling in titles and performers. The range checks on an area's
 * format and tracks are kept apart in areaHolds, which relies on the file size that open stored.
 */
#include "audio/discs/sacd.h"

#include "audio/discs/discbytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sacd {

// Indexed by the disc's genre code; readMasterToc accepts codes 2 to 29 only, so the two empty
// names are not used there.
const char *const genreNames[30] = {
    "", "", "Adult Contemporary", "Alternative Rock", "Children's Music", "Classical", "Contemporary Christian",
    "Country", "Dance", "Easy Listening", "Erotic", "Folk", "Gospel", "Hip Hop", "Jazz", "Latin", "Musical",
    "New Age", "Opera", "Operetta", "Pop", "Rap", "Reggae", "Rock", "Rhythm & Blues", "Sound Effects",
    "Soundtrack", "Spoken Word", "World Music", "Blues"};

using discbytes::be16;
using discbytes::be32;

namespace {

constexpr int64_t kSector = 2048;
constexpr int64_t kSearchBytes = 8388608;
// Caps what readArea allocates for one area at 2048 sectors of 2048 bytes, 4 MiB, whatever size
// the area states.
constexpr uint32_t kMaxTocSectors = 2048;
constexpr int32_t kRawSizes[] = {2064, 2352, 2340, 2336, 2332, 2324};

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The cast prevents sign extension: a byte of 0xFF must read as 255, not -1.
int byteAt(const QByteArray &b, int64_t at) { return quint8(b.at(at)); }

bool seekTo(std::FILE *file, int64_t offset)
{
    return offset >= 0 && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

// The track texts of one text sector at sectorStart of buf; reads stop at the buffer's end.
void readTrackTexts(Area &area, const QByteArray &buf, int64_t sectorStart, int trackCount)
{
    const int64_t end = buf.size();
    for (int t = 0; t < trackCount && t < area.tracks.size(); ++t) {
        // The offsets are two bytes per track from byte 8 on, and this one must lie wholly inside
        // the buffer.
        if (sectorStart + 10 + 2 * t > end)
            return;
        const int64_t offset = be16(buf, sectorStart + 8 + 2 * t);
        if (offset == 0)
            continue;
        // Offsets count from the start of the text sector, but a block may run on into later
        // sectors of buf.
        const int64_t block = sectorStart + offset;
        // Five bytes are the item count, three skipped ones and the first item's type, so the
        // first read in the loop stays inside.
        if (end - block < 5)
            continue;
        const int items = byteAt(buf, block);
        if (items == 0)
            continue;
        int64_t p = block + 4;
        for (int k = 0; k < items; ++k) {
            const int type = byteAt(buf, p);
            // Steps over the type and the byte after it to the text itself.
            p += 2;
            if (p >= end)
                break;
            if (buf.at(p) != '\0') {
                const QByteArray text = textUntilNul(buf.constData() + p, buf.constData() + end);
                if (type == 1)
                    area.tracks[t].title = text;
                else if (type == 2)
                    area.tracks[t].performer = text;
            }
            if (k == items - 1)
                break;
            // Passes the rest of this text, then all the NULs behind it; the next non-zero byte is
            // the following item's type.
            while (p < end && buf.at(p) != '\0')
                ++p;
            while (p < end && buf.at(p) == '\0')
                ++p;
            if (p >= end)
                break;
        }
    }
}

} // namespace

// Without a NUL the whole range is taken, so a field that fills its space entirely still works.
QByteArray textUntilNul(const char *begin, const char *end)
{
    const char *nul = std::find(begin, end, '\0');
    return QByteArray(begin, int(nul - begin));
}

QByteArray trimmedText(const QByteArray &field)
{
    QByteArray text = textUntilNul(field.constData(), field.constData() + field.size());
    int from = 0;
    int to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

bool readSector(std::FILE *file, uint32_t sector, const SectorLayout &layout, QByteArray &buffer)
{
    buffer.resize(kSector);
    // Widened to 64 bits before multiplying, as offsets can exceed 32 bits. With layout {2064,
    // 12}, sector 510 starts at 12 + 510 * 2064 = 1052652.
    const int64_t offset = layout == SectorLayout{} ? int64_t(sector) * kSector
                                                    : int64_t(layout.headerOffset) + int64_t(sector) * layout.sectorSize;
    if (!seekTo(file, offset))
        return false;
    return std::fread(buffer.data(), 1, kSector, file) == size_t(kSector);
}

QList<SectorLayout> findSectorLayouts(std::FILE *file)
{
    if (!seekTo(file, 0))
        return {};
    QByteArray head(kSearchBytes, '\0');
    const size_t got = std::fread(head.data(), 1, kSearchBytes, file);
    head.truncate(int(got));
    QList<SectorLayout> out;
    // The master table of contents sits in sector 510, so each hit at i fixes the header offset
    // for a given sector size as i - 510 * size. A hit at 1052652 gives 12 for size 2064, and 8172
    // for size 2048. Offsets of less than one sector come first, and a longer lead before plain
    // sectors comes last, since open takes the first layout that works.
    for (int64_t i = head.indexOf("SACDMTOC"); i >= 0; i = head.indexOf("SACDMTOC", i + 8)) {
        const int64_t plain = i - 510 * kSector;
        if (plain >= 0 && plain < kSector)
            out.append({2048, int32_t(plain)});
        for (int32_t size : kRawSizes) {
            const int64_t header = i - 510 * int64_t(size);
            if (header >= 0 && header < size)
                out.append({size, int32_t(header)});
        }
        if (plain >= kSector)
            out.append({2048, int32_t(plain)});
    }
    return out;
}

Area readArea(std::FILE *file, uint32_t sector, const SectorLayout &layout)
{
    Area area;
    area.layout = layout;
    QByteArray first;
    if (!readSector(file, sector, layout, first))
        return area;
    const QByteArray id = first.left(8);
    if (id != "TWOCHTOC" && id != "MULCHTOC")
        return area;
    area.valid = true;
    area.id = id;
    // The byte counts multiples of 705600 Hz: 4 gives 2822400, the rate areaHolds requires.
    area.sampleRate = int64_t(byteAt(first, 20)) * 705600;
    area.frameFormat = uint8_t(byteAt(first, 21) & 0x0F);
    area.channels = byteAt(first, 32);
    area.trackAreaStart = be32(first, 72);
    area.trackAreaEnd = be32(first, 76);
    const uint32_t size = be16(first, 10);
    const uint32_t n = std::min(size, kMaxTocSectors);
    const int trackCount = byteAt(first, 69);
    area.tracks = QList<Track>(trackCount);

    QByteArray buf(int64_t(n) * kSector, '\0');
    bool whole = true;
    if (layout == SectorLayout{}) {
        whole = seekTo(file, int64_t(sector) * kSector)
                && std::fread(buf.data(), 1, size_t(buf.size()), file) == size_t(buf.size());
    } else {
        // Other layouts have extra bytes between the user data, so each sector needs its own seek.
        for (uint32_t i = 0; i < n && whole; ++i) {
            whole = seekTo(file, int64_t(layout.headerOffset) + (int64_t(sector) + i) * layout.sectorSize)
                    && std::fread(buf.data() + i * kSector, 1, kSector, file) == size_t(kSector);
        }
    }
    // A short read voids the whole area, so no half-filled track list is passed on.
    if (!whole) {
        area.tracks.clear();
        area.valid = false;
        return area;
    }
    if (size <= 1)
        return area;
    // Sector 0 is the header already parsed above; the others are told apart by their first eight
    // bytes.
    for (uint32_t s = 1; s < n; ++s) {
        const int64_t at = int64_t(s) * kSector;
        const QByteArray kind = buf.mid(at, 8);
        if (kind == "SACDTRL1" && trackCount > 0) {
            for (int t = 0; t < trackCount; ++t) {
                // Two arrays of four-byte entries: starts from byte 8, counts from byte 1028.
                // trackCount comes from one byte, so 255 tracks fill 8 to 1027 and 1028 to 2047,
                // and no read leaves the sector.
                area.tracks[t].startSector = be32(buf, at + 8 + 4 * t);
                area.tracks[t].sectorCount = be32(buf, at + 1028 + 4 * t);
            }
        } else if (kind == "SACDTRL2" && trackCount > 0) {
            for (int t = 0; t < trackCount; ++t) {
                Track &tr = area.tracks[t];
                tr.startMinutes = byteAt(buf, at + 8 + 4 * t);
                tr.startSeconds = byteAt(buf, at + 9 + 4 * t);
                tr.startFrames = byteAt(buf, at + 10 + 4 * t);
                tr.lengthMinutes = byteAt(buf, at + 1028 + 4 * t);
                tr.lengthSeconds = byteAt(buf, at + 1029 + 4 * t);
                tr.lengthFrames = byteAt(buf, at + 1030 + 4 * t);
            }
        } else if (kind == "SACDTTxt" && !area.tracks.isEmpty() && area.tracks.first().title.isEmpty()) {
            // Reached only while the first track has no title, so later text sectors do not
            // overwrite the names once that title is set.
            readTrackTexts(area, buf, at, trackCount);
        }
    }
    return area;
}

bool readMasterToc(Disc &disc, std::FILE *file, const SectorLayout &layout)
{
    QByteArray master;
    if (!readSector(file, 510, layout, master) || !master.startsWith("SACDMTOC"))
        return false;
    const uint32_t first = be32(master, 64);
    const uint32_t second = be32(master, 72);
    if (first == 0 && second == 0)
        return false;
    // Filled apart from disc, which is written only once an area proves valid; a failed try leaves
    // it untouched for the next layout.
    std::array<Area, 2> areas;
    if (first != 0)
        areas[0] = readArea(file, first, layout);
    if (second != 0)
        areas[1] = readArea(file, second, layout);
    if (!areas[0].valid && !areas[1].valid)
        return false;
    disc.areas = areas;
    disc.layout = layout;
    const int code = int(be16(master, 42));
    disc.genre = byteAt(master, 40) == 1 && code >= 2 && code <= 29 ? QByteArray(genreNames[code]) : QByteArray();
    disc.albumCatalogNumber = trimmedText(master.mid(24, 16));
    disc.discCatalogNumber = trimmedText(master.mid(88, 16));
    QByteArray text;
    // The text sector is optional: without it the disc still opens, with the title and artist that
    // open cleared.
    if (readSector(file, 511, layout, text) && text.startsWith("SACDText")) {
        const uint32_t title = be16(text, 16);
        const uint32_t artist = be16(text, 18);
        // An offset of 0 means no text; the upper bound keeps the start inside the sector.
        if (title != 0 && title < kSector)
            disc.albumTitle = textUntilNul(text.constData() + title, text.constData() + kSector);
        if (artist != 0 && artist < kSector)
            disc.albumArtist = textUntilNul(text.constData() + artist, text.constData() + kSector);
    }
    return true;
}

bool open(Disc &disc, const std::string &path)
{
    disc.ok = false;
    disc.areas = {};
    disc.albumTitle.clear();
    disc.albumArtist.clear();
    disc.layout = {};
    disc.imageBytes = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    // If this fails imageBytes stays 0, and areaHolds then finds no sectors in the file.
    if (fseeko(file.get(), 0, SEEK_END) == 0)
        disc.imageBytes = int64_t(ftello(file.get()));
    if (readMasterToc(disc, file.get(), {}) || readMasterToc(disc, file.get(), {2064, 12})) {
        disc.ok = true;
        return true;
    }
    // The search reads up to 8 MiB, so it runs only after both fixed layouts have failed.
    for (const SectorLayout &layout : findSectorLayouts(file.get())) {
        if (readMasterToc(disc, file.get(), layout)) {
            disc.ok = true;
            break;
        }
    }
    return disc.ok;
}

bool areaHolds(const Disc &disc, int index)
{
    if (index < 0 || index > 1)
        return false;
    const Area &area = disc.areas[size_t(index)];
    if (!area.valid || area.tracks.isEmpty())
        return false;
    // An SACD area is DSD64 in one to six channels, DST-coded (0) or plain (2 or 3).
    if (area.sampleRate != 2822400 || area.channels < 1 || area.channels > 6
        || (area.frameFormat != 0 && area.frameFormat != 2 && area.frameFormat != 3))
        return false;
    if (area.trackAreaStart == 0 || area.trackAreaEnd < area.trackAreaStart)
        return false;
    // Whole user sectors in the file under the area's layout.
    const int64_t step = area.layout.sectorSize;
    // The last sector needs only its user data, not any bytes after it: with layout {2064, 12}, a
    // file of 2060 bytes leaves room 0 and so holds one sector.
    const int64_t room = disc.imageBytes - area.layout.headerOffset - kSector;
    const int64_t sectorsInFile = room < 0 || step < 1 ? 0 : room / step + 1;
    int64_t from = area.trackAreaStart;
    for (const Track &t : area.tracks) {
        const int64_t end = int64_t(t.startSector) + t.sectorCount;
        // Tracks must be non-empty, in ascending order and without overlap, though gaps are
        // allowed. trackAreaEnd is itself the last sector of the area, hence the + 1.
        if (t.sectorCount == 0 || t.startSector < from || end > int64_t(area.trackAreaEnd) + 1 || end > sectorsInFile)
            return false;
        // Times run at 75 frames a second, so 4500 frames make a minute; a track of zero length is
        // refused.
        if (t.startSeconds > 59 || t.startFrames > 74 || t.lengthSeconds > 59 || t.lengthFrames > 74
            || t.lengthMinutes * 4500 + t.lengthSeconds * 75 + t.lengthFrames == 0)
            return false;
        from = end;
    }
    return true;
}

} // namespace sacd
