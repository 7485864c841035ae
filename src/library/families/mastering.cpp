/*
 * Turns two sets of loudness numbers into a judgement on whether they share a mastering, and words
 * it for display. loudNumbers() builds the comparable values from maps and marks what is missing.
 * decide() sorts a pair into one case, and masteringNote() and masteringText() both switch on that
 * case, so the short and the long wording cannot disagree. There is no shared state. In both, the
 * first argument is the reference and differences are taken as here minus reference.
 */
#include "mastering.h"

#include <QtCore/QStringList>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::loud {

namespace {

// Slightly above 0.1 because values one tenth apart can differ by a little more in binary: 9.3 -
// 9.2 comes out as 0.10000000000000142 and must still count as the same.
constexpr double kSame = 0.100000001;

enum class Case { None, SameNumbers, DifferentDr, SameRange, DifferentRange };

Case decide(const LoudNumbers &ref, const LoudNumbers &here)
{
    // NaN and -1 are the marks loudNumbers() sets for missing values. NaN has to be caught here,
    // since each later comparison with it is false and the pair would end as DifferentRange.
    if (std::isnan(ref.lra) || std::isnan(here.lra) || ref.dr < 0 || here.dr < 0)
        return Case::None;
    const double level = std::fabs(here.lufs - ref.lufs);
    const double range = std::fabs(here.lra - ref.lra);
    if (level <= kSame && here.dr == ref.dr && range <= kSame)
        return Case::SameNumbers;
    if (std::abs(here.dr - ref.dr) >= 2)
        return Case::DifferentDr;
    // Level plays no part from here on: a version may be several dB louder and still count as the
    // same mastering.
    if (range <= 0.5)
        return Case::SameRange;
    return Case::DifferentRange;
}

QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

bool exactlyOneDsd(const LoudNumbers &a, const LoudNumbers &b)
{
    // Two DSD versions share the same offset, so the remark on it is of use only when one side is
    // DSD.
    return a.dsd != b.dsd;
}

} // namespace

LoudNumbers loudNumbers(const QVariantMap &row, const QVariantMap &numbers)
{
    static const QStringList lossyBadges{"MP3", "AAC", "OGG", "WMA", "OPUS"};
    LoudNumbers n;
    // contains() tells a missing number from a real 0. A missing lra or dr gets a mark that makes
    // decide() give no judgement.
    n.lufs = numbers.contains(QStringLiteral("lufs")) ? numbers.value(QStringLiteral("lufs")).toDouble() : 0;
    n.lra = numbers.contains(QStringLiteral("lra")) ? numbers.value(QStringLiteral("lra")).toDouble()
                                                    : std::numeric_limits<double>::quiet_NaN();
    n.dr = numbers.contains(QStringLiteral("dr")) ? numbers.value(QStringLiteral("dr")).toInt() : -1;
    const QString badge = row.value(QStringLiteral("badge")).toString().toUpper();
    // DSD may stand anywhere in the badge, so "DSD64" counts, while SACD and the lossy names must
    // match the whole badge. Upper-casing first makes the case irrelevant.
    n.dsd = badge.contains(QLatin1String("DSD")) || badge == QLatin1String("SACD");
    n.lossy = lossyBadges.contains(badge);
    return n;
}

MasteringNote masteringNote(const LoudNumbers &ref, const LoudNumbers &here)
{
    // Positive means this version is louder: -8.0 here against -10.5 in the reference gives +2.5,
    // shown as "2.5 dB louder".
    const double delta = here.lufs - ref.lufs;
    switch (decide(ref, here)) {
    case Case::None:
        return {};
    case Case::SameNumbers:
        // Tested before the reference, so when both are lossy the note speaks of this version.
        if (here.lossy)
            return {QStringLiteral("same"), QStringLiteral("Same mastering, lossy copy"), QString()};
        if (ref.lossy)
            return {QStringLiteral("same"), QStringLiteral("Same mastering, A is the lossy copy"), QString()};
        return {QStringLiteral("same"), QStringLiteral("Same sound"), QString()};
    case Case::DifferentDr:
        return {QStringLiteral("diff"), QStringLiteral("Probably a different mastering"),
                QStringLiteral("DR %1 here, %2 in A").arg(here.dr).arg(ref.dr)};
    case Case::SameRange: {
        // Reached when the level is close but DR or range was off by too much for SameNumbers.
        // Below half a dB no figure is given.
        if (std::fabs(delta) < 0.5)
            return {QStringLiteral("same"), QStringLiteral("Same mastering"), QStringLiteral("same level")};
        QString detail = QStringLiteral("%1 dB %2").arg(oneDecimal(std::fabs(delta)), delta > 0 ? QStringLiteral("louder")
                                                                                                 : QStringLiteral("quieter"));
        if (exactlyOneDsd(ref, here))
            detail += QStringLiteral(" (DSD reads about 6 dB lower by convention)");
        return {QStringLiteral("same"), QStringLiteral("Same mastering"), detail};
    }
    case Case::DifferentRange:
        return {QStringLiteral("diff"), QStringLiteral("Probably a different mastering"),
                QStringLiteral("loudness range %1 LU here, %2 in A").arg(oneDecimal(here.lra), oneDecimal(ref.lra))};
    }
    return {};
}

QString masteringText(const LoudNumbers &ref, const LoudNumbers &here, bool wholeAlbums, const QString &label)
{
    const double delta = here.lufs - ref.lufs;
    QString sentence;
    switch (decide(ref, here)) {
    case Case::None:
        // Returns before the closing sentence is added, so without a judgement the text is empty.
        return {};
    case Case::SameNumbers:
        if (here.lossy)
            sentence = QStringLiteral("The numbers match %1, so this is most likely the same mastering; this one is a "
                                      "lossy compressed copy.");
        else if (ref.lossy)
            sentence = QStringLiteral("The numbers match %1, so this is most likely the same mastering; %1 is a lossy "
                                      "compressed copy of it.");
        else
            sentence = QStringLiteral("The numbers match %1, so this is most likely the same sound in another container.");
        // Replaces both places where a sentence names the reference, as the one for a lossy
        // reference does.
        sentence.replace(QLatin1String("%1"), label);
        break;
    case Case::DifferentDr:
        // The label goes in last here and in the cases below. Put in earlier, a label that itself
        // contains "%2" or "%3" would be altered by the number replacements.
        sentence = QStringLiteral("Probably a different mastering from %1: DR %2 here and %3 in %1.");
        sentence.replace(QLatin1String("%2"), QString::number(here.dr));
        sentence.replace(QLatin1String("%3"), QString::number(ref.dr));
        sentence.replace(QLatin1String("%1"), label);
        break;
    case Case::SameRange: {
        // The same half dB limit as in masteringNote(). The DSD remark below is left out within
        // it, as no level difference is named then.
        const bool near = std::fabs(delta) < 0.5;
        const QString level = near ? QStringLiteral("at about the same level")
                                   : QStringLiteral("played %1 dB %2").arg(oneDecimal(std::fabs(delta)),
                                                                           delta > 0 ? QStringLiteral("louder")
                                                                                     : QStringLiteral("quieter"));
        sentence = QStringLiteral("The loudness range and DR match %1, so this is probably the same mastering, %2.");
        sentence.replace(QLatin1String("%2"), level);
        sentence.replace(QLatin1String("%1"), label);
        if (!near && exactlyOneDsd(ref, here))
            sentence += QStringLiteral(" SACD and DSD read about 6 dB lower than CD by convention.");
        break;
    }
    case Case::DifferentRange:
        sentence = QStringLiteral("Probably a different mastering from %1: loudness range %2 LU here and %3 LU in %1.");
        sentence.replace(QLatin1String("%2"), oneDecimal(here.lra));
        sentence.replace(QLatin1String("%3"), oneDecimal(ref.lra));
        sentence.replace(QLatin1String("%1"), label);
        break;
    }
    // wholeAlbums picks just the closing words. The caller must pass numbers measured over that
    // same extent.
    return sentence + QLatin1Char(' ')
           + (wholeAlbums ? QStringLiteral("Compared over the whole album.") : QStringLiteral("Compared on the same song."));
}

} // namespace velmora::loud
