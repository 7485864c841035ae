/*
 * Judges how one version of an album relates to the reference version by track lengths in seconds
 * alone. compareWithReference runs its tests from coarse to fine and returns at the first that
 * fits, so each later test relies on the earlier ones having failed. The answer pairs a small map
 * for display, built by rel, with a full sentence.
 */
#include "library/details/versionrows.h"

#include "library/library.h"

#include <cstdlib>
#include <numeric>

namespace velmora {

namespace {

qint64 totalOf(const QList<int> &seconds)
{
    // The 64-bit start value makes the whole sum run in 64 bits.
    return std::accumulate(seconds.cbegin(), seconds.cend(), qint64(0));
}

QVariantMap rel(const QString &kind, const QString &label, const QString &detail)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("label"), label}, {QStringLiteral("detail"), detail}};
}

} // namespace

Comparison compareWithReference(const VersionRow &r, const VersionRow &a)
{
    // The reference is recognised by address, so the caller must pass the very same object for
    // both; an equal copy would be compared like another version.
    if (&r == &a)
        return {rel(QStringLiteral("ref"), QStringLiteral("Reference"), QString()),
                QStringLiteral("A: the other versions in this list are compared with this one")};
    // Parts of a set are compared only with the same parts.
    if (r.partFirst > 0 ? (a.partFirst != r.partFirst || a.partLast != r.partLast) : a.partFirst > 0)
        return {};
    const qint64 totalR = totalOf(r.seconds);
    const qint64 totalA = totalOf(a.seconds);
    // Warns when the gap exceeds a fifth of the longer total. With 2400 s against 1900 s, 5 * 500
    // = 2500 is above 2400 and warns; against 1920 s it is exactly 2400 and passes. A total of
    // zero means unknown lengths and skips the test.
    if (totalA > 0 && totalR > 0 && std::max(totalA, totalR) < 5 * std::llabs(totalA - totalR)) {
        const QString here = Library::clockText(totalR);
        const QString there = Library::clockText(totalA);
        return {rel(QStringLiteral("warn"), QStringLiteral("Probably not the same record"),
                    QStringLiteral("%1 here, %2 in A").arg(here, there)),
                QStringLiteral("Very different length: %1 here, %2 in A, so the two are probably not the same record")
                    .arg(here, there)};
    }
    const int n = int(r.seconds.size());
    const int nA = int(a.seconds.size());
    // Must come before the count test, or a single file against ten tracks would be reported as a
    // different track list.
    if (n == 1 || nA == 1)
        return {rel(QStringLiteral("none"), QStringLiteral("Compared as a whole"),
                    QStringLiteral("one of the two is a single file")),
                n == 1 ? QStringLiteral("This version is a single file, so it can only be compared with A as a whole, "
                                        "not track by track")
                       : QStringLiteral("A is a single file, so this version can only be compared with it as a whole, "
                                        "not track by track")};
    if (n != nA)
        return {rel(QStringLiteral("diff"), QStringLiteral("Different track list"),
                    QStringLiteral("%1 tracks here, %2 in A").arg(n).arg(nA)),
                QStringLiteral("Different track list: %1 tracks here, %2 in A").arg(n).arg(nA)};
    int largest = 0;
    int at = -1;
    for (int i = 0; i < n; ++i) {
        const int d = std::abs(r.seconds.at(i) - a.seconds.at(i));
        // The first track is taken even with no difference, so "at" is a valid index whenever
        // there are tracks; on a tie the earlier track stays.
        if (at < 0 || d > largest) {
            largest = d;
            at = i;
        }
    }
    // The detail stands beside the loudness verdict once there is one, so it speaks of lengths only.
    if (n == 0 || largest <= 2)
        return {rel(QStringLiteral("same"), QStringLiteral("Same lengths"),
                    n == 0 ? QString() : QStringLiteral("every track within 2 s of A")),
                QStringLiteral("Probably the same mastering as A, since every track has the same length. Loudness has "
                               "not been measured yet")};
    // Some track is more than 2 s off here. Lengths 200, 300 against 200, 310 move the total by 10
    // s, so track 2 is named as a different cut.
    if (std::llabs(totalR - totalA) > 3) {
        const QString here = Library::clockText(r.seconds.at(at));
        const QString there = Library::clockText(a.seconds.at(at));
        return {rel(QStringLiteral("diff"), QStringLiteral("A different cut"),
                    QStringLiteral("track %1: %2 here, %3 in A").arg(at + 1).arg(here, there)),
                QStringLiteral("A different cut from A: track %1 lasts %2 here and %3 in A").arg(at + 1).arg(here, there)};
    }
    // The differences cancel out: 200, 300 against 205, 295 is 5 s off per track, but both total
    // 500 s, so only the track borders moved.
    return {rel(QStringLiteral("same"), QStringLiteral("Same recording, tracks split differently"), QString()),
            QStringLiteral("The same recording as A, but the tracks are divided at slightly different points")};
}

} // namespace velmora
