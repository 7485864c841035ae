/*
 * Derives a dark base colour and three accents from a cover, and serves them from a small cache.
 * CoverPalette::request answers from the cache where it can; otherwise a pool thread shrinks the
 * picture and runs extractCoverColours, and the result is queued back to the object's thread for
 * cacheResult. There it is stored, and shown only if no newer request has come since. show falls
 * back to the caller's colours when a cover yields no accent. The mutex guards only the count of
 * running jobs, which the destructor waits on.
 */
#include "art/coverpalette.h"

#include "common/crashrecord.h"
#include "art/picturecap.h"

#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

namespace velmora {
namespace {

constexpr int cacheSize = 256;

// Totals of the pixels that share one coarse colour, from which its average is taken. With at most
// 128 by 128 pixels from readSmall, a channel's sum stays below 4.2 million.
struct Bin
{
    std::uint32_t count = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

int hueDistance(int a, int b)
{
    // Hues lie on a circle: 350 and 10 differ by 340 one way, so the result is 20.
    const int d = std::abs(a - b);
    return d > 180 ? 360 - d : d;
}

// Reads the sleeve small: at most 64 pixels a side where the reader scales while decoding, and
// cut down to that when it hands back more than 128.
QImage readSmall(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so a picture that is too large is turned away without
    // being unpacked. Where the size is unknown, the check after read() still limits the result.
    const QSize size = reader.size();
    if (size.isValid() && pictureTooLarge(size))
        return {};
    // A very flat picture would scale to nothing: 1000 by 10 gives 64 by 0, which expandedTo
    // raises to 64 by 1.
    if (size.isValid() && (size.width() > 64 || size.height() > 64))
        reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.width() > 128 || image.height() > 128)
        image = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation);
    return image;
}

} // namespace

CoverColours extractCoverColours(const QImage &source)
{
    CoverColours result;
    if (source.isNull() || source.width() <= 1 || source.height() <= 1)
        return result;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);

    std::array<Bin, 4096> bins{};
    std::uint64_t sumRed = 0, sumGreen = 0, sumBlue = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            sumRed += r;
            sumGreen += g;
            sumBlue += b;
            const int most = std::max({r, g, b});
            const int least = std::min({r, g, b});
            // Nearly black and nearly grey pixels are left out of the accents but still count in
            // the average. (200, 160, 150) has saturation 50 * 255 / 200 = 63 and passes; (200,
            // 180, 170) has 38 and does not.
            if (most > 39 && (most - least) * 255 / most > 44) {
                // The top four bits of each channel form the index: (200, 160, 150) falls into 12
                // * 256 + 10 * 16 + 9 = 3241.
                Bin &bin = bins[(r >> 4) * 256 + (g >> 4) * 16 + (b >> 4)];
                ++bin.count;
                bin.red += r;
                bin.green += g;
                bin.blue += b;
            }
        }
    }

    // The base: the picture's average, darkened and kept moderately coloured.
    const std::uint64_t pixels = std::uint64_t(image.width()) * image.height();
    int hue = 0, saturation = 0, value = 0;
    QColor(int(sumRed / pixels), int(sumGreen / pixels), int(sumBlue / pixels)).getHsv(&hue, &saturation, &value);
    // The brightness is held between 18 and 48: an average value of 120 gives 30.
    const int baseValue = value <= 71 ? 18 : value >= 196 ? 48 : value / 4;
    // A grey average has hue -1, which becomes 0; with the minimum saturation of 20 its base is
    // faintly red.
    result.base = QColor::fromHsv(hue < 0 ? 0 : hue, std::clamp(saturation, 20, 120), baseValue, 255);

    // Bins weighed by how many pixels and how colourful their average is.
    std::array<std::int64_t, 4096> weight{};
    std::array<QColor, 4096> average;
    for (int i = 0; i < 4096; ++i) {
        const Bin &bin = bins[i];
        if (bin.count == 0)
            continue;
        const int r = int(bin.red / bin.count), g = int(bin.green / bin.count), b = int(bin.blue / bin.count);
        average[i] = QColor(r, g, b);
        const int most = std::max({r, g, b});
        const int least = std::min({r, g, b});
        // Saturation scales the count by 128 to 383, so a small vivid area can beat a larger dull
        // one: 60 pixels at 255 weigh 22980, 100 pixels at 50 only 17800.
        weight[i] = most == 0 ? std::int64_t(bin.count) * 128
                              : std::int64_t(bin.count) * ((most - least) * 255 / most + 128);
    }
    std::array<int, 4096> order;
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&weight](int a, int b) { return weight[a] > weight[b]; });

    for (const int i : order) {
        // A filled bin weighs at least 128 and an empty one 0, so the first empty bin means that
        // only empty ones follow.
        if (bins[i].count == 0 || result.accentCount == 3)
            break;
        average[i].getHsv(&hue, &saturation, &value);
        if (hue < 0)
            continue;
        // Bins come heaviest first, so an accent already held wins over a lighter bin less than 30
        // degrees away, and the accents differ visibly in hue.
        const bool nearHeld = std::any_of(result.accents, result.accents + result.accentCount,
                                          [hue](const QColor &held) { return hueDistance(held.hsvHue(), hue) <= 29; });
        if (nearHeld)
            continue;
        result.accents[result.accentCount++] = QColor::fromHsv(hue, std::clamp(saturation, 130, 255), value, 255);
    }
    if (result.accentCount == 0)
        return result;

    // Lifted so the brightest accent reaches about 210, never more than threefold.
    int brightest = 0;
    for (int i = 0; i < result.accentCount; ++i)
        brightest = std::max(brightest, result.accents[i].value());
    // One factor serves all accents and so keeps their relative brightness until the clamp: with a
    // brightest value of 105 it is 2, and an accent of 60 becomes 120.
    const double factor = brightest == 0 ? 1.0 : std::min(3.0, 210.0 / brightest);
    for (int i = 0; i < result.accentCount; ++i) {
        QColor &c = result.accents[i];
        c = QColor::fromHsv(c.hsvHue(), c.hsvSaturation(), std::clamp(int(c.value() * factor), 100, 255), 255);
    }

    // Missing accents: a deeper shade at odd places, a paler one at even places.
    for (int i = result.accentCount; i < 3; ++i) {
        const QColor &from = result.accents[i % result.accentCount];
        if (i % 2 == 1)
            result.accents[i] = QColor::fromHsv(from.hsvHue(), from.hsvSaturation(), std::max(100, from.value() * 62 / 100), 255);
        else
            result.accents[i] = QColor::fromHsv(from.hsvHue(), from.hsvSaturation() * 55 / 100,
                                                std::min(255, from.value() * 118 / 100), 255);
    }
    return result;
}

CoverPalette::CoverPalette(QObject *parent) : QObject(parent) {}

CoverPalette::~CoverPalette()
{
    // A running extraction still reaches for this object's thread; its queued answer is dropped.
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait releases the mutex while it sleeps, so the jobs can count themselves out.
    m_idle.wait(lock, [this] { return m_running == 0; });
}

void CoverPalette::request(const QString &cover, const QString &fallbackBase, const QString &fallbackAccent)
{
    const QString path = cover.startsWith(QLatin1String("file:")) ? QUrl(cover).toLocalFile() : cover;
    const bool sameFallbacks = fallbackBase == m_fallbackBase && fallbackAccent == m_fallbackAccent;
    m_fallbackBase = fallbackBase;
    m_fallbackAccent = fallbackAccent;
    // A repeated request only signals again. Changed fallbacks go on past this point, since a
    // cover without accents must then be shown in the new colours.
    if (path == m_current && sameFallbacks && m_generation > 0) {
        Q_EMIT changed();
        return;
    }
    m_current = path;
    // Each new request gets its own number; a slow answer carrying an older one is cached but not
    // shown.
    const int token = ++m_generation;

    const auto hit = m_cache.constFind(path);
    if (hit != m_cache.constEnd()) {
        // Moving the path to the end marks it as last used, so eviction from the front takes the
        // one unused for longest.
        m_order.removeOne(path);
        m_order.append(path);
        show(hit.value());
        return;
    }
    if (path.isEmpty()) {
        show(CoverColours());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the job is started, so the destructor also waits for jobs still queued in
        // the pool.
        ++m_running;
    }
    QThreadPool::globalInstance()->start([this, path, token] {
        velmora::platform::ensureAltSignalStack();
        const CoverColours colours = extractCoverColours(readSmall(path));
        QMetaObject::invokeMethod(this, [this, path, token, colours] { cacheResult(path, token, colours); },
                                  Qt::QueuedConnection);
        // The job counts itself out only after its last other use of this object. Notifying under
        // the lock keeps m_idle alive, as the destructor cannot go on until the mutex is free.
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_running;
        m_idle.notify_all();
    });
}

void CoverPalette::cacheResult(const QString &path, int token, const CoverColours &colours)
{
    if (m_cache.size() > cacheSize - 1 && !m_order.isEmpty())
        m_cache.remove(m_order.takeFirst());
    // Two jobs for the same path can both finish, for instance when it is asked for again before
    // the first is done; removing it first keeps it in the order once.
    m_order.removeOne(path);
    m_cache.insert(path, colours);
    m_order.append(path);
    if (token == m_generation)
        show(colours);
}

void CoverPalette::show(const CoverColours &colours)
{
    m_fromCover = colours.accentCount > 0;
    if (colours.accentCount > 0) {
        m_base = colours.base;
        for (int i = 0; i < 3; ++i)
            m_accents[i] = colours.accents[i];
    } else {
        m_base = QColor::fromString(m_fallbackBase);
        const QColor accent = QColor::fromString(m_fallbackAccent);
        m_accents[0] = accent;
        m_accents[1] = accent.lighter(130);
        m_accents[2] = accent.darker(140);
    }
    // Stays 0 when the fallbacks are in use, although all three accents are filled.
    m_accentCount = colours.accentCount;
    Q_EMIT changed();
}

QVariantList CoverPalette::colours() const
{
    // The order is fixed: the base first, then the three accents.
    return {m_base, m_accents[0], m_accents[1], m_accents[2]};
}

} // namespace velmora
