// Whether two versions share a mastering, as the versions list says it.
#include "library/families/mastering.h"
#include "testmain.h"

#include <QtTest/QtTest>

#include <limits>

using namespace velmora::loud;

namespace {

// Aggregate initialisation follows the field order lufs, lra, dr, dsd, lossy, so moving a field in
// LoudNumbers would silently change the rows. With the two defaults, n(-14.2, 8.0, 11) is a
// version that is neither DSD nor lossy.
LoudNumbers n(double lufs, double lra, int dr, bool dsd = false, bool lossy = false)
{
    return {lufs, lra, dr, dsd, lossy};
}

// Marks a loudness range that was not measured. NaN compares unequal to everything, itself
// included, so it has to be recognised with std::isnan and not with ==.
const double none = std::numeric_limits<double>::quiet_NaN();

} // namespace

// addColumn and QFETCH handle the type through Qt's metatype system. The macro has to stand at
// global scope, outside any namespace, and before the first use.
Q_DECLARE_METATYPE(LoudNumbers)

class TestMastering : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notes_data();
    void notes();
    void numbersFromARow();
};

// kind, label and detail are what masteringNote must return, text is what masteringText must
// return for the same pair. Rows come in pairs on either side of a limit, so a changed tolerance
// fails the row named after it.
void TestMastering::notes_data()
{
    QTest::addColumn<LoudNumbers>("ref");
    QTest::addColumn<LoudNumbers>("here");
    QTest::addColumn<bool>("album");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    const QString sameSound = "The numbers match A, so this is most likely the same sound in another container.";
    QTest::newRow("identical lossless") << n(-14.2, 8.0, 11) << n(-14.2, 8.0, 11) << true << "same" << "Same sound" << ""
                                        << sameSound + " Compared over the whole album.";
    // The lossy flag does not take part in the match: equal numbers still give "same". It only
    // changes the wording, and the next row puts the flag on the reference to check that the right
    // side is named as the copy.
    QTest::newRow("here lossy") << n(-14.2, 8.0, 11) << n(-14.2, 8.0, 11, false, true) << false << "same"
                                << "Same mastering, lossy copy" << ""
                                << "The numbers match A, so this is most likely the same mastering; this one is a lossy "
                                   "compressed copy. Compared on the same song.";
    QTest::newRow("reference lossy") << n(-14.2, 8.0, 11, false, true) << n(-14.2, 8.0, 11) << false << "same"
                                     << "Same mastering, A is the lossy copy" << ""
                                     << "The numbers match A, so this is most likely the same mastering; A is a lossy "
                                        "compressed copy of it. Compared on the same song.";
    // Neither -14.2 nor -14.1 is exact in binary, so the difference comes out only near 0.1. The
    // comparison has to allow for that, or this row would slip into the "same level" wording.
    QTest::newRow("0.1 dB is the same numbers") << n(-14.2, 8.0, 11) << n(-14.1, 8.0, 11) << true << "same" << "Same sound"
                                                << "" << sameSound + " Compared over the whole album.";
    QTest::newRow("0.11 dB is the same level") << n(-14.2, 8.0, 11) << n(-14.09, 8.0, 11) << true << "same"
                                               << "Same mastering" << "same level"
                                               << "The loudness range and DR match A, so this is probably the same "
                                                  "mastering, at about the same level. Compared over the whole album.";
    // A DR one step apart and a range 0.3 LU apart still count as matching. The levels are equal
    // here, yet the label is not "Same sound", because that needs all the numbers to agree.
    QTest::newRow("DR 12 against 11") << n(-14.0, 8.0, 11) << n(-14.0, 8.3, 12) << true << "same" << "Same mastering"
                                      << "same level"
                                      << "The loudness range and DR match A, so this is probably the same mastering, at "
                                         "about the same level. Compared over the whole album.";
    // Two DR steps are enough for "diff". The 2 dB level difference is left out of the note, which
    // names only what told the masterings apart.
    QTest::newRow("DR 13 against 11") << n(-14.0, 8.0, 11) << n(-12.0, 8.0, 13) << true << "diff"
                                      << "Probably a different mastering" << "DR 13 here, 11 in A"
                                      << "Probably a different mastering from A: DR 13 here and 11 in A. Compared over the "
                                         "whole album.";
    // 8.5 and 9.0 are exact in binary, so the difference is exactly 0.5 and the row proves that
    // the limit itself still matches. The level goes from -14.0 to -13.0, hence 1.0 dB louder.
    QTest::newRow("range 0.5 apart") << n(-14.0, 8.5, 11) << n(-13.0, 9.0, 11) << true << "same" << "Same mastering"
                                     << "1.0 dB louder"
                                     << "The loudness range and DR match A, so this is probably the same mastering, played "
                                        "1.0 dB louder. Compared over the whole album.";
    QTest::newRow("range 0.6 apart") << n(-14.0, 8.5, 11) << n(-14.0, 9.1, 11) << true << "diff"
                                     << "Probably a different mastering" << "loudness range 9.1 LU here, 8.5 in A"
                                     << "Probably a different mastering from A: loudness range 9.1 LU here and 8.5 LU in A. "
                                        "Compared over the whole album.";
    // -20.0 against -14.0 gives 6.0 dB quieter. The DSD flag on one side adds the convention to
    // both the detail and the long text, without changing the verdict.
    QTest::newRow("DSD 6 dB quieter") << n(-14.0, 8.0, 11) << n(-20.0, 8.0, 11, true) << false << "same" << "Same mastering"
                                      << "6.0 dB quieter (DSD reads about 6 dB lower by convention)"
                                      << "The loudness range and DR match A, so this is probably the same mastering, played "
                                         "6.0 dB quieter. SACD and DSD read about 6 dB lower than CD by convention. "
                                         "Compared on the same song.";
    // Both levels are exact in binary, so this is exactly 0.5 dB, the point where the difference
    // is already given as a figure and no longer as "same level".
    QTest::newRow("exactly 0.5 dB") << n(-14.0, 8.0, 11) << n(-14.5, 8.0, 11) << true << "same" << "Same mastering"
                                    << "0.5 dB quieter"
                                    << "The loudness range and DR match A, so this is probably the same mastering, played "
                                       "0.5 dB quieter. Compared over the whole album.";
    QTest::newRow("no range") << n(-14.0, none, 11) << n(-14.0, 8.0, 11) << true << "" << "" << "" << "";
    // A DR of -1 means no DR. Taken as a number it would lie 12 away from 11 and give "diff";
    // instead all four strings stay empty, as they do for a missing range.
    QTest::newRow("no DR") << n(-14.0, 8.0, 11) << n(-14.0, 8.0, -1) << true << "" << "" << "" << "";
}

void TestMastering::notes()
{
    QFETCH(LoudNumbers, ref);
    QFETCH(LoudNumbers, here);
    QFETCH(bool, album);
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    const MasteringNote note = masteringNote(ref, here);
    QCOMPARE(note.kind, kind);
    QCOMPARE(note.label, label);
    QCOMPARE(note.detail, detail);
    QCOMPARE(masteringText(ref, here, album, QStringLiteral("A")), text);
}

// The first map supplies the badge and the second the measurements. Sharing one numbers map means
// that only the badge can change the flags.
void TestMastering::numbersFromARow()
{
    const QVariantMap numbers{{"lufs", -14.5}, {"lra", 7.5}, {"dr", 9}};
    const LoudNumbers mp3 = loudNumbers({{"badge", "mp3"}}, numbers);
    QCOMPARE(mp3.lufs, -14.5);
    QCOMPARE(mp3.lra, 7.5);
    QCOMPARE(mp3.dr, 9);
    QVERIFY(mp3.lossy && !mp3.dsd);
    // M4A names a container that can hold lossless as well as lossy audio, so the badge alone does
    // not set the flag.
    QVERIFY(!loudNumbers({{"badge", "M4A"}}, numbers).lossy);
    QVERIFY(loudNumbers({{"badge", "DSD128"}}, numbers).dsd);
    QVERIFY(loudNumbers({{"badge", "SACD"}}, numbers).dsd);
    // With nothing given, lra becomes NaN and dr becomes -1, the two marks that leave a note
    // empty. lufs falls to a plain 0.0, so absence has to be read from the other two.
    const LoudNumbers bare = loudNumbers({}, {});
    QCOMPARE(bare.lufs, 0.0);
    QVERIFY(std::isnan(bare.lra));
    QCOMPARE(bare.dr, -1);
    // The long note names the reference as asked; the short one always says A.
    const LoudNumbers ref{-14.0, 8.0, 11, false, false};
    // DR 14 against 11 is 3 apart while the range is equal, so DR is the only figure that the two
    // notes below can name.
    const LoudNumbers far{-12.0, 8.0, 14, false, false};
    QCOMPARE(masteringText(ref, far, true, QStringLiteral("this album")),
             QStringLiteral("Probably a different mastering from this album: DR 14 here and 11 in this album. Compared "
                            "over the whole album."));
    QCOMPARE(masteringNote(ref, far).detail, QStringLiteral("DR 14 here, 11 in A"));
}

VELMORA_TEST_MAIN(TestMastering)
#include "tst_mastering.moc"
