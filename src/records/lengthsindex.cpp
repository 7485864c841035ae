/*
 * Turns stored track lengths, two bytes per track with the low byte first, into rows of the
 * lengths and box-set indexes, and judges how much a folder's lengths can tell. Both decoders
 * first compare the blob's size with the counts given beside it and yield no row when they
 * disagree. wordSetOf prepares names for comparison: identifyByBoxShape intersects its sets.
 */
#include "records/lengthsindex.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace velmora::mb {

bool Durations::nearlyAllSameLength() const
{
    const qsizetype n = size();
    if (n < 2)
        return false;
    QList<qint32> sorted = *this;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy leaves the folder's track order alone; for an even count this is the upper of
    // the two middle lengths.
    const qint32 reference = sorted.at(n / 2);
    qsizetype close = 0;
    for (qint32 length : *this) {
        if (qint64(length) >= qint64(reference) - 5 && qint64(length) <= qint64(reference) + 5)
            ++close;
    }
    // Whole numbers keep the 80 % exact: of 12 tracks 10 must be close, as 50 >= 48, while 9 give
    // only 45.
    return 5 * close >= 4 * n;
}

bool lengthsFingerprintOf(qint64 releaseId, qint32 trackCount, qint32 totalLength, const QByteArray &secs,
                          LengthsFingerprint *out)
{
    const qsizetype count = secs.size() / 2;
    if (secs.size() < 2 || count != trackCount || !out)
        return false;
    QList<qint32> lengths;
    lengths.reserve(count);
    const auto *bytes = reinterpret_cast<const uchar *>(secs.constData());
    for (qsizetype i = 0; i < count; ++i) {
        const qint32 length = bytes[2 * i] + 256 * bytes[2 * i + 1];
        if (length == 0)
            return false;
        lengths.append(length);
    }
    LengthsFingerprint print;
    print.n = qint32(count);
    print.dur = totalLength;
    // The opening two lengths are taken before the sort below, which loses the track order.
    print.s1 = lengths.at(0);
    print.s2 = count > 1 ? lengths.at(1) : lengths.at(0);
    std::sort(lengths.begin(), lengths.end());
    print.smin = lengths.at(0);
    print.smin2 = count > 1 ? lengths.at(1) : lengths.at(0);
    print.rid = releaseId;
    *out = print;
    return true;
}

void boxDiscRowsOf(qint64 trackListId, const QString &discs, const QByteArray &secs, QList<BoxDiscRow> &rows)
{
    if (secs.size() < 8 || discs.isEmpty())
        return;
    const QStringList entries = discs.split(QLatin1Char(','));
    QList<qint64> counts;
    qint64 sum = 0;
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 c = entry.toLongLong(&ok);
        counts.append(ok ? c : 0);
        sum += ok ? c : 0;
    }
    const qint64 lengths = secs.size() / 2;
    // Offsets are running sums of these counts, so they hold only if the counts add up to the
    // lengths stored; an unreadable entry has counted as 0.
    if (sum != lengths)
        return;
    const auto *bytes = reinterpret_cast<const uchar *>(secs.constData());
    qint64 offset = 0;
    for (qint64 c : counts) {
        if (c >= 4 && offset + c <= sum) {
            qint64 total = 0;
            for (qint64 i = offset; i < offset + c; ++i)
                total += bytes[2 * i] + 256 * bytes[2 * i + 1];
            rows.append(BoxDiscRow{qint32(c), qint32(total / 10), qint32(offset), trackListId});
        }
        // Discs too short for a row still move the offset: "3,5" over eight lengths gives one row,
        // with n 5 and off 3.
        offset += c;
    }
}

QSet<QString> wordSetOf(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D).toLower();
    QSet<QString> words;
    QString word;
    const auto finish = [&] {
        if (word.size() >= 3)
            words.insert(word);
        word.clear();
    };
    for (const QChar unit : decomposed) {
        const ushort u = unit.unicode();
        const bool asciiWord = u < 0x80 && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'));
        const bool otherWord = u >= 0x80 && !unit.isSurrogate() && unit.isLetterOrNumber() && unit.combiningClass() == 0;
        if (asciiWord || otherWord)
            word.append(unit);
        else
            finish();
    }
    // Text that ends in a word has no separator after it to close that word.
    finish();
    return words;
}

} // namespace velmora::mb
