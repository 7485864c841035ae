// Grouping a record's tracks under the works that contain them, the classical and own-artist
// marks of each work, and the words that make a record sound classical.
#include "librarian/works.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora;

using Infos = QHash<qint64, mb::CompositionInfo>;

namespace {

// Defaults describe a plain composition: type 0, no catalogue number, no parents, no composer. A
// row then passes only what its case turns on.
mb::CompositionInfo info(qint64 id, int type = 0, const QString &catno = {}, const QList<mb::ParentWork> &parents = {},
                         qint64 composerId = 0, const QString &composer = {})
{
    mb::CompositionInfo i;
    i.id = id;
    // An offset no row uses as an id of its own, so grouping() can tell a canonical id from a
    // plain one.
    i.canonicalId = id + 1000;
    i.type = type;
    i.title = QStringLiteral("Work %1").arg(id);
    i.catalogueNumber = catno;
    i.composerName = composer;
    i.composerId = composerId;
    i.parents = parents;
    return i;
}

// The number of children is what the rows expect back as the total of parts: parentWork(50, 4)
// gives "4/4" when four of its tracks are on the record.
mb::ParentWork parentWork(qint64 id, int children)
{
    return mb::ParentWork{id, id + 1000, 0, children, QStringLiteral("Parent %1").arg(id)};
}

// Each work as "composition:title:here/all:first-last:own:classical".
QStringList describe(const QList<AlbumWork> &works)
{
    // Flattening a work to one string lets QCOMPARE check the list, its order included, and print
    // readable values when it fails.
    QStringList out;
    for (const AlbumWork &w : works)
        out << QStringLiteral("%1:%2:%3/%4:%5-%6:%7:%8")
                   .arg(w.composition)
                   .arg(w.title)
                   .arg(w.nparts_here)
                   .arg(w.nparts_all)
                   .arg(w.first_idx)
                   .arg(w.last_idx)
                   .arg(int(w.own))
                   .arg(int(w.classical));
    return out;
}

} // namespace

// Qt Test runs a private slot with the rows built by the slot of the same name plus "_data", so
// the two names of a pair must change together.
class TestWorks : public QObject
{
    Q_OBJECT

private slots:
    void grouping_data();
    void grouping();
    void looksClassical_data();
    void looksClassical();
    void folderText_data();
    void folderText();
};

void TestWorks::grouping_data()
{
    QTest::addColumn<Infos>("infos");
    QTest::addColumn<QList<qint64>>("compositions"); // one per track, in record order
    QTest::addColumn<QSet<qint64>>("releaseArtists");
    QTest::addColumn<QStringList>("works");
    QTest::addColumn<QList<qint64>>("groups"); // the grp of each kept track

    // The compositions have type 0 and no catalogue number, so the expected classical mark comes
    // from the parent having several parts.
    const mb::ParentWork symphony = parentWork(50, 4);
    QTest::newRow("four movements under their symphony")
        << Infos{{1, info(1, 0, {}, {symphony})}, {2, info(2, 0, {}, {symphony})}, {3, info(3, 0, {}, {symphony})},
                 {4, info(4, 0, {}, {symphony})}}
        << QList<qint64>{1, 2, 3, 4} << QSet<qint64>{} << QStringList{"50:Parent 50:4/4:0-3:0:1"}
        << QList<qint64>{50, 50, 50, 50};
    // 99 is missing from the infos. The remaining tracks keep their places 0 and 2, hence "0-2",
    // and the same composition twice counts as two tracks here, so 2/1 is right.
    QTest::newRow("a track without a known composition is dropped")
        << Infos{{1, info(1, 8)}} << QList<qint64>{1, 99, 1} << QSet<qint64>{} << QStringList{"1:Work 1:2/1:0-2:0:1"}
        << QList<qint64>{1, 1};
    // Composition 1 sits under 60 (with 3 of the tracks) and 61 (with 1).
    QTest::newRow("the parent holding more of the record's tracks")
        << Infos{{1, info(1, 0, {}, {parentWork(61, 2), parentWork(60, 9)})}, {2, info(2, 0, {}, {parentWork(60, 9)})},
                 {3, info(3, 0, {}, {parentWork(60, 9)})}}
        << QList<qint64>{1, 2, 3} << QSet<qint64>{} << QStringList{"60:Parent 60:3/9:0-2:0:1"} << QList<qint64>{60, 60, 60};
    // Both parents hold two tracks, so 3 parts beat 5, although 71 is listed second and has the
    // larger id.
    QTest::newRow("equal tracks: the parent with fewer parts")
        << Infos{{1, info(1, 0, {}, {parentWork(70, 5), parentWork(71, 3)})}, {2, info(2, 0, {}, {parentWork(70, 5), parentWork(71, 3)})}}
        << QList<qint64>{1, 2} << QSet<qint64>{} << QStringList{"71:Parent 71:2/3:0-1:0:1"} << QList<qint64>{71, 71};
    // 80 is listed second, so taking the first parent would fail here.
    QTest::newRow("equal parts too: the smaller parent id")
        << Infos{{1, info(1, 0, {}, {parentWork(81, 3), parentWork(80, 3)})}} << QList<qint64>{1} << QSet<qint64>{}
        << QStringList{"80:Parent 80:1/3:0-0:0:1"} << QList<qint64>{80};
    QTest::newRow("a parent of one part: not classical by itself")
        << Infos{{1, info(1, 7, {}, {parentWork(90, 1)})}} << QList<qint64>{1} << QSet<qint64>{}
        << QStringList{"90:Parent 90:1/1:0-0:0:0"} << QList<qint64>{90};
    // Without parents a composition is its own work, so each group equals the composition's id.
    QTest::newRow("type 7 is not classical, type 8 is")
        << Infos{{1, info(1, 7)}, {2, info(2, 8)}} << QList<qint64>{1, 2} << QSet<qint64>{}
        << QStringList{"1:Work 1:1/1:0-0:0:0", "2:Work 2:1/1:1-1:0:1"} << QList<qint64>{1, 2};
    // Composer 5 is credited on the release and the name matches the artist key too, yet own stays
    // 0 because classical wins.
    QTest::newRow("a catalogue number makes it classical, and so never own")
        << Infos{{1, info(1, 0, "Op. 3", {}, 5, "Own Artist")}} << QList<qint64>{1} << QSet<qint64>{5}
        << QStringList{"1:Work 1:1/1:0-0:0:1"} << QList<qint64>{1};
    QTest::newRow("a song whose composer the release credits is own")
        << Infos{{1, info(1, 0, {}, {}, 5, "Someone Else")}} << QList<qint64>{1} << QSet<qint64>{5}
        << QStringList{"1:Work 1:1/1:0-0:1:0"} << QList<qint64>{1};
    // Id 6 is not among the release's artists, so only the name can match: "The Own Artist" has to
    // reduce to the key "own artist" that grouping() passes.
    QTest::newRow("a song whose composer is the record's artist by key is own")
        << Infos{{1, info(1, 0, {}, {}, 6, "The Own Artist")}} << QList<qint64>{1} << QSet<qint64>{5}
        << QStringList{"1:Work 1:1/1:0-0:1:0"} << QList<qint64>{1};
    QTest::newRow("a song by someone else is not own")
        << Infos{{1, info(1, 0, {}, {}, 6, "Someone Else")}} << QList<qint64>{1} << QSet<qint64>{5}
        << QStringList{"1:Work 1:1/1:0-0:0:0"} << QList<qint64>{1};
}

void TestWorks::grouping()
{
    // The Infos alias is needed here: the comma in the bare QHash type would split the macro's
    // arguments.
    QFETCH(Infos, infos);
    QFETCH(QList<qint64>, compositions);
    QFETCH(QSet<qint64>, releaseArtists);
    QFETCH(QStringList, works);
    QFETCH(QList<qint64>, groups);
    QList<WorkTrack> tracks;
    for (int i = 0; i < compositions.size(); ++i)
        tracks.append(WorkTrack{i, compositions.at(i), 0, 0, QString()});
    QList<AlbumWork> found;
    // The tracks are changed in place: those without a known composition are removed, the rest get
    // their group and canonical id. The works go to the last argument.
    groupWorkTracks(infos, releaseArtists, QStringLiteral("own artist"), tracks, found);
    QCOMPARE(describe(found), works);
    QList<qint64> grps;
    for (const WorkTrack &t : std::as_const(tracks)) {
        grps << t.grp;
        // The canonical id belongs to the track's composition, not to its work: composition 1
        // under parent 50 gives 1001, not 1050.
        QCOMPARE(t.canon, t.composition + 1000);
    }
    QCOMPARE(grps, groups);
}

void TestWorks::looksClassical_data()
{
    QTest::addColumn<QString>("folded");
    QTest::addColumn<bool>("classical");
    QTest::newRow("op27") << "sonata quasi una fantasia op27" << true;
    QTest::newRow("op 27") << "piano op 27 no 2" << true;
    QTest::newRow("op. 27") << "piano op. 27" << true;
    // Only the short form "op" counts before a number; the word written out does not.
    QTest::newRow("opus 27 alone") << "piano opus 27" << false;
    QTest::newRow("a symphony") << "beethoven symphonie no 9" << true;
    // "massive" begins with "mass", so a plain substring search for that word would go wrong here.
    QTest::newRow("a word inside another") << "massive attack mezzanine" << false;
    QTest::newRow("a catalogue prefix") << "cello suites bwv 1007" << true;
    QTest::newRow("pop") << "greatest hits live in london" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWorks::looksClassical()
{
    QFETCH(QString, folded);
    QFETCH(bool, classical);
    // The namespace is required: inside the class the bare name finds the test slot, which takes
    // no arguments.
    QCOMPARE(velmora::looksClassical(folded), classical);
}

void TestWorks::folderText_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("text");
    QTest::newRow("two last pieces") << "@1/Classical/Bach/Cello Suites" << "Bach / Cello Suites";
    // If empty pieces counted, the closing slash would make the last two "Cello Suites" and
    // nothing.
    QTest::newRow("empty pieces left out") << "/music//Bach/Cello Suites/" << "Bach / Cello Suites";
    QTest::newRow("one piece") << "Cello Suites" << "Cello Suites";
    QTest::newRow("nothing") << "" << "";
}

void TestWorks::folderText()
{
    QFETCH(QString, dir);
    QFETCH(QString, text);
    QCOMPARE(velmora::folderText(dir), text);
}

// Q_OBJECT sits in a .cpp, so the moc output has to be included after the class is declared.
VELMORA_TEST_MAIN(TestWorks)
#include "tst_works.moc"
