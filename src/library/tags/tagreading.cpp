#include "tagreading.h"

#include "dsftagfile.h"

#include "common/platform.h"

#include <QtCore/QFile>

#include <taglib/tiostream.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora {

namespace {

constexpr long pieceBytes = 16 * 1024;
using Buffer = std::unique_ptr<char[]>;

// The pieces' buffers, kept by each thread for its next file: a look's reader opens thousands
// of files one after the other, and a new buffer each time costs an allocation and a clearing.
thread_local std::vector<Buffer> spareBuffers;

Buffer takeBuffer()
{
    if (spareBuffers.empty())
        return Buffer(new char[pieceBytes]);
    Buffer b = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return b;
}

void giveBack(Buffer b)
{
    if (b && spareBuffers.size() < 4)
        spareBuffers.push_back(std::move(b));
}

// A read-only file as TagLib's stream, read through two cached pieces: a file's tags sit at its
// start and, for some formats, at its end, and TagLib goes back and forth between the two.
class PieceStream final : public TagLib::IOStream
{
public:
    PieceStream(QByteArray name, int fd, long size)
        : m_name(std::move(name))
        , m_fd(fd)
        , m_size(size)
    {
    }
    ~PieceStream() override
    {
        ::close(m_fd);
        for (Piece &p : m_pieces)
            giveBack(std::move(p.bytes));
    }

    TagLib::FileName name() const override { return m_name.constData(); }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    long tell() const override { return m_pos; }
    long length() override { return m_size; }

    // Positions as fseek takes them: one before the start leaves the position where it was.
    void seek(long offset, Position p) override
    {
        const long base = p == Beginning ? 0 : p == Current ? m_pos : m_size;
        const long to = base + offset;
        if (to >= 0)
            m_pos = to;
    }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        const long left = std::max<long>(0, m_size - m_pos);
        const unsigned long n = std::min<unsigned long>(length, static_cast<unsigned long>(left));
        if (n == 0)
            return TagLib::ByteVector();
        TagLib::ByteVector out(static_cast<unsigned int>(n));
        const unsigned long got = fill(out.data(), n);
        if (got < n)
            out.resize(static_cast<unsigned int>(got));
        m_pos += long(got);
        return out;
    }

    // Writing goes through TagLib's own stream; this one is never saved.
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}

private:
    struct Piece
    {
        long start = 0;
        Buffer bytes;
        long size = 0;
        unsigned lastUse = 0;
        bool holds(long at) const { return at >= start && at < start + size; }
    };

    // Reads n bytes at m_pos into dst from the pieces, loading a piece where none holds them; a
    // read at least a piece long goes straight into dst. Fewer when the file ends early or fails.
    unsigned long fill(char *dst, unsigned long n)
    {
        unsigned long done = 0;
        while (done < n) {
            const long at = m_pos + long(done);
            Piece *piece = nullptr;
            for (Piece &p : m_pieces) {
                if (p.holds(at))
                    piece = &p;
            }
            if (!piece) {
                if (n - done >= static_cast<unsigned long>(pieceBytes))
                    return done + readAt(dst + done, n - done, at);
                piece = load(at);
                if (!piece)
                    return done;
            }
            piece->lastUse = ++m_uses;
            const unsigned long from = static_cast<unsigned long>(at - piece->start);
            const unsigned long count = std::min<unsigned long>(n - done, static_cast<unsigned long>(piece->size) - from);
            std::memcpy(dst + done, piece->bytes.get() + from, count);
            done += count;
        }
        return done;
    }

    Piece *load(long at)
    {
        // A read just before a piece is a search going backwards (for a file's last frame): the
        // new piece ends where that one begins, so the next step back finds its bytes too.
        long start = at;
        for (const Piece &q : m_pieces) {
            if (q.size > 0 && at < q.start && q.start - at <= pieceBytes)
                start = std::max(0L, q.start - pieceBytes);
        }
        Piece &p = m_pieces[0].lastUse <= m_pieces[1].lastUse ? m_pieces[0] : m_pieces[1];
        if (!p.bytes)
            p.bytes = takeBuffer();
        p.size = long(readAt(p.bytes.get(), static_cast<unsigned long>(std::min(pieceBytes, m_size - start)), start));
        p.start = start;
        return p.holds(at) ? &p : nullptr;
    }

    unsigned long readAt(char *dst, unsigned long n, long at) const
    {
        return static_cast<unsigned long>(platform::readAt(m_fd, dst, qint64(n), qint64(at)));
    }

    const QByteArray m_name;
    const int m_fd;
    const long m_size;
    long m_pos = 0;
    Piece m_pieces[2];
    unsigned m_uses = 0;
};

} // namespace

TagReading::TagReading(const QString &path, bool readAudioProperties, TagLib::AudioProperties::ReadStyle style)
{
    if (path.endsWith(QLatin1String(".dsf"), Qt::CaseInsensitive)) {
        m_ref = openTagFile(path, readAudioProperties, style);
        return;
    }
    qint64 size = 0;
    const int fd = platform::openRegularFile(path, &size);
    if (fd < 0)
        return;
    m_stream = std::make_unique<PieceStream>(QFile::encodeName(path), fd, long(size));
    m_ref = TagLib::FileRef(m_stream.get(), readAudioProperties, style);
}

TagReading::~TagReading() = default;

} // namespace velmora
