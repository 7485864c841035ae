// Pictures inside music files: which one is the sleeve and which are kept as extras (by the
// picture types the tags give), and that every format's own picture store is read on TagLib 1.13.
#include "art/coverstore.h"
#include "art/embeddedpicture.h"
#include "library/tags/dsftagfile.h"
#include "common/settings.h"
#include "../support/audiofixtures.h"
#include "../support/dsdfixture.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

// Encodes a one-colour image in memory. The tests tell pictures apart by comparing these bytes, so
// two pictures in one test need different sizes or colours.
QByteArray picture(int w, int h, const char *format, QColor colour = Qt::darkYellow)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named here, because a buffer has no file name whose suffix could tell
    // it.
    image.save(&buffer, format);
    return bytes;
}

// The length is passed along so that zero bytes inside the image data don't cut it short; TagLib
// copies the bytes.
TagLib::ByteVector vec(const QByteArray &b)
{
    return TagLib::ByteVector(b.constData(), uint(b.size()));
}

// ID3v2 type numbers, shared by FLAC pictures.
enum Kind { Other = 0, Icon = 1, Front = 3, Back = 4, Leaflet = 5, Media = 6 };

struct Pic
{
    // A Kind value. MP4 drops it, and WavPack files anything but Front and Back under the media
    // key.
    int type;
    QByteArray data;
};

// The frame is made with a bare new because the tag that receives it through addFrame takes
// ownership and deletes it; the caller must not.
TagLib::ID3v2::AttachedPictureFrame *apic(const Pic &p)
{
    auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(p.type));
    frame->setMimeType("image/jpeg");
    frame->setPicture(vec(p.data));
    return frame;
}

TagLib::FLAC::Picture *flacPicture(const Pic &p)
{
    auto *pic = new TagLib::FLAC::Picture;
    pic->setType(TagLib::FLAC::Picture::Type(p.type));
    pic->setMimeType("image/jpeg");
    pic->setData(vec(p.data));
    return pic;
}

// Builds a minimal DSF file by hand. The 8192 sample bytes are one 4096-byte block for each of two
// channels, and at one bit per sample a block holds 4096 * 8 = 32768 samples.
QByteArray dsfFile()
{
    const QByteArray samples(8192, char(0x69));
    QByteArray out = test::dsfHeader() + test::dsfFmt(2, 2822400, 1, 32768, 4096) + test::dsfChunk("data", samples);
    // The DSF header keeps the total file size as a little-endian 64-bit number at byte 12. It is
    // filled in last because it is known only once all chunks are joined.
    qToLittleEndian<quint64>(quint64(out.size()), out.data() + 12);
    return out;
}

// Writes pictures into a file of the format its suffix names, through that format's own store.
bool addPictures(const QString &path, const QList<Pic> &pics)
{
    const QByteArray name = QFile::encodeName(path);
    // The match is case-sensitive and picks the branch; a suffix without a branch ends in the
    // final return false.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == "mp3") {
        // ID3v2Tag(true) creates the tag when the file has none, so there is always one to add
        // frames to.
        TagLib::MPEG::File f(name.constData());
        for (const Pic &p : pics)
            f.ID3v2Tag(true)->addFrame(apic(p));
        return f.save();
    }
    if (suffix == "wav") {
        TagLib::RIFF::WAV::File f(name.constData());
        for (const Pic &p : pics)
            f.ID3v2Tag()->addFrame(apic(p));
        return f.save();
    }
    if (suffix == "flac") {
        TagLib::FLAC::File f(name.constData());
        for (const Pic &p : pics)
            f.addPicture(flacPicture(p));
        return f.save();
    }
    // Ogg files have no picture blocks of their own: the pictures become fields of the Xiph
    // comment, which is why they are added to the tag here and to the file itself for FLAC.
    if (suffix == "ogg") {
        TagLib::Ogg::Vorbis::File f(name.constData());
        for (const Pic &p : pics)
            f.tag()->addPicture(flacPicture(p));
        return f.save();
    }
    if (suffix == "opus") {
        TagLib::Ogg::Opus::File f(name.constData());
        for (const Pic &p : pics)
            f.tag()->addPicture(flacPicture(p));
        return f.save();
    }
    if (suffix == "m4a") {
        TagLib::MP4::File f(name.constData());
        // MP4 keeps all covers in a single covr item, so they are gathered into one list and set
        // together; setting the item once per picture would leave only the last. The item has no
        // place for a picture type.
        TagLib::MP4::CoverArtList list;
        for (const Pic &p : pics)
            list.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, vec(p.data)));
        f.tag()->setItem("covr", list);
        return f.save();
    }
    if (suffix == "wv") {
        TagLib::WavPack::File f(name.constData());
        for (const Pic &p : pics) {
            // An APE tag holds one item per key and setItem replaces an earlier one, so pics may
            // hold at most one picture for each of these three keys.
            const char *key = p.type == Front ? "COVER ART (FRONT)" : p.type == Back ? "COVER ART (BACK)" : "COVER ART (MEDIA)";
            // A binary APE cover item is a file name, a zero byte and then the image data, and a
            // reader has to skip past that zero to reach the picture.
            f.APETag(true)->setItem(key, TagLib::APE::Item(key, vec(QByteArray("cover.jpg") + '\0' + p.data), true));
        }
        return f.save();
    }
    if (suffix == "dsf") {
        // Has to run before the FileRef is made: TagLib 1.13 has no DSF support of its own and
        // would give a null reference.
        registerTagLibFileTypes();
        TagLib::FileRef ref(name.constData());
        // The tag belongs to the file held by ref and is valid only as long as ref lives. A file
        // that did not open or that carries another kind of tag gives null here, and the function
        // reports failure.
        auto *tag = ref.isNull() ? nullptr : dynamic_cast<TagLib::ID3v2::Tag *>(ref.file()->tag());
        if (!tag)
            return false;
        for (const Pic &p : pics)
            tag->addFrame(apic(p));
        return ref.save();
    }
    return false;
}

} // namespace

// The slots climb from the pure scoring of a type name, through the choice among pictures in
// memory, to reading real files and finally storing an album's extras in the cache. The scores in
// the first table explain the outcomes expected in the later ones.
class TestEmbeddedPicture : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

private Q_SLOTS:
    void typeScores_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("score");
        QTest::newRow("front") << "Front Cover" << 100;
        QTest::newRow("none") << "" << 50;
        QTest::newRow("other in any case") << "oThEr" << 50;
        // The name contains "Other", yet must score 0 and not 50, so the test for "other" cannot
        // be a plain search within the name.
        QTest::newRow("other file icon is an icon") << "Other File Icon" << 0;
        QTest::newRow("illustration") << "Illustration" << 40;
        QTest::newRow("back") << "Back Cover" << 5;
        QTest::newRow("media") << "Media" << 5;
        QTest::newRow("lead artist") << "Lead Artist" << 3;
        QTest::newRow("band logo") << "Band Logo" << 3;
        QTest::newRow("leaflet") << "Leaflet Page" << 20;
    }
    void typeScores()
    {
        QFETCH(QString, type);
        QFETCH(int, score);
        QCOMPARE(pictureTypeScore(type), score);
    }

    // Types in file order → which is the sleeve (by index) and the extras' keys with the index
    // each came from.
    void choice_data()
    {
        // An entry may carry a suffix after a colon: a number makes a PNG of that width and 100
        // pixels high, and "junk" makes bytes that are no image.
        QTest::addColumn<QStringList>("types");
        // -1 means that no sleeve is chosen.
        QTest::addColumn<int>("best");
        QTest::addColumn<QStringList>("extras");
        // The scores are 5, 100 and 20, so index 1 wins. The displaced back cover gets the
        // numbered key p01, not "back", and the leaflet follows as p02.
        QTest::newRow("front displaces an earlier back") << QStringList{"Back Cover", "Front Cover", "Leaflet Page"} << 1
                                                         << QStringList{"p01=0", "p02=2"};
        // The key "back" is taken by the first one, and a further back cover gets no numbered key
        // instead.
        QTest::newRow("second back dropped") << QStringList{"Front Cover", "Back Cover", "Back Cover"} << 0 << QStringList{"back=1"};
        QTest::newRow("media and leaflets") << QStringList{"Front Cover", "Media", "Leaflet Page", "Leaflet Page"} << 0
                                            << QStringList{"disc=1", "p01=2", "p02=3"};
        // On equal scores the earlier picture stays the sleeve, and the later front is kept under
        // a number.
        QTest::newRow("two fronts") << QStringList{"Front Cover", "Front Cover"} << 0 << QStringList{"p01=1"};
        // A score of 0 rules a picture out as the sleeve but not as an extra.
        QTest::newRow("an icon alone is no sleeve") << QStringList{"File Icon"} << -1 << QStringList{"p01=0"};
        // 50 against 20, so the later picture displaces the leaflet.
        QTest::newRow("other beats a leaflet") << QStringList{"Leaflet Page", "OTHER"} << 1 << QStringList{"p01=0"};
        QTest::newRow("no type beats a leaflet") << QStringList{"Leaflet Page", ""} << 1 << QStringList{"p01=0"};
        // A picture under 100 pixels is dropped before the choice: its score of 100 doesn't count
        // and it is no extra either, leaving the leaflet as the sleeve.
        QTest::newRow("99 pixels wide is absent") << QStringList{"Front Cover:99", "Leaflet Page"} << 1 << QStringList{};
        QTest::newRow("100x100 is taken") << QStringList{"Front Cover:100"} << 0 << QStringList{};
        QTest::newRow("bytes that are no picture") << QStringList{"Front Cover:junk", "Back Cover"} << 1 << QStringList{};
    }
    void choice()
    {
        QFETCH(QStringList, types);
        QFETCH(int, best);
        QFETCH(QStringList, extras);
        QList<TaggedPicture> pictures;
        for (int i = 0; i < types.size(); ++i) {
            const QStringList parts = types.at(i).split(QLatin1Char(':'));
            // Width and hue both change with the index, so that each picture's bytes are unique
            // and can be traced back to their index below.
            QByteArray data = picture(120 + i, 120, "JPG", QColor::fromHsv(i * 40, 200, 200));
            if (parts.size() > 1)
                data = parts.at(1) == "junk" ? QByteArray("not a picture at all") : picture(parts.at(1).toInt(), 100, "PNG");
            pictures.append({parts.at(0), data});
        }
        QString format;
        EmbeddedExtras found;
        const QByteArray chosen = chooseEmbeddedPicture(pictures, format, &found);
        QCOMPARE(chosen, best < 0 ? QByteArray() : pictures.at(best).data);
        // Only the entries with a width suffix are PNGs; the signature at the start of the bytes
        // tells which format name to expect.
        const QString expectedFormat = best < 0 ? QString()
                                       : pictures.at(best).data.startsWith("\x89PNG") ? QStringLiteral("png")
                                                                                       : QStringLiteral("jpeg");
        QCOMPARE(format, expectedFormat);
        QStringList keys;
        // Turns each extra back into "key=index" by finding the input with the same bytes. The
        // expected lists are written in key order, as the iteration yields them.
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            for (int i = 0; i < pictures.size(); ++i) {
                if (pictures.at(i).data == it->data)
                    keys << QStringLiteral("%1=%2").arg(it.key()).arg(i);
            }
        }
        QCOMPARE(keys, extras);
        // Without extras the same sleeve is chosen.
        QCOMPARE(chooseEmbeddedPicture(pictures, format, nullptr), chosen);
    }

    // Each format's own picture store: a back cover then a front cover, read back exactly.
    void formats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("typed"); // the format keeps picture types
        QTest::newRow("mp3 APIC") << "a.mp3" << true;
        QTest::newRow("wav ID3v2") << "a.wav" << true;
        QTest::newRow("flac pictures") << "a.flac" << true;
        QTest::newRow("vorbis pictures") << "a.ogg" << true;
        QTest::newRow("opus pictures") << "a.opus" << true;
        QTest::newRow("mp4 covr") << "a.m4a" << false;
        QTest::newRow("wavpack APE items") << "a.wv" << true;
        QTest::newRow("dsf ID3v2") << "a.dsf" << true;
    }
    // Makes a real audio file, writes the pictures through addPictures and reads them back twice:
    // as the plain list of tagged pictures, then through the choice of sleeve and extras.
    void formats()
    {
        QFETCH(QString, name);
        QFETCH(bool, typed);
        const QString path = m_temp.filePath(name);
        if (name.endsWith(".dsf"))
            QVERIFY(test::writeFile(path, dsfFile()));
        else if (name.endsWith(".wv"))
            QVERIFY(test::makeAudio(path, 0.2, 44100, 2, {"-c:a", "wavpack"}));
        else if (name.endsWith(".opus"))
            QVERIFY(test::makeAudio(path, 0.2, 48000, 2, {"-c:a", "libopus"}));
        else if (name.endsWith(".ogg"))
            QVERIFY(test::makeAudio(path, 0.2, 44100, 2, {"-c:a", "libvorbis"}));
        else
            QVERIFY(test::makeAudio(path, 0.2));
        // The back cover is both the larger and the first one stored, so only its type can make
        // the front cover win.
        const QByteArray back = picture(300, 300, "JPG", Qt::red);
        const QByteArray front = picture(200, 200, "JPG", Qt::blue);
        QVERIFY(addPictures(path, {{Back, back}, {Front, front}}));

        const QList<TaggedPicture> tagged = taggedPictures(path);
        QCOMPARE(tagged.size(), 2);
        QString format;
        EmbeddedExtras extras;
        const QByteArray best = readEmbeddedPicture(path, format, &extras);
        QCOMPARE(format, QStringLiteral("jpeg"));
        if (typed) {
            QCOMPARE(best, front);
            // The back cover was the sleeve until the front displaced it, so it is found under
            // p01, as in the first row of choice_data.
            QCOMPARE(extras.keys(), QStringList{"p01"});
            QCOMPARE(extras.value("p01").data, back);
        } else {
            // Without types both score alike and the first stays the sleeve.
            QCOMPARE(best, back);
            QCOMPARE(extras.value("p01").data, front);
        }
    }

    void filesWithoutPictures()
    {
        // Starts with a leftover value to show that the call clears the format even when it finds
        // no picture.
        QString format = "stale";
        QCOMPARE(readEmbeddedPicture(QString(), format, nullptr), QByteArray());
        QCOMPARE(format, QString());
        // The right FLAC marker with no valid metadata behind it must end in an empty result, as
        // must the empty file below.
        QVERIFY(test::writeFile(m_temp.filePath("broken.flac"), QByteArray("fLaC but nothing after")));
        QCOMPARE(readEmbeddedPicture(m_temp.filePath("broken.flac"), format, nullptr), QByteArray());
        QVERIFY(test::writeFile(m_temp.filePath("zero.mp3"), QByteArray("")));
        QCOMPARE(readEmbeddedPicture(m_temp.filePath("zero.mp3"), format, nullptr), QByteArray());
        // A FIFO named like a music file is never opened (it would block).
        const QString fifo = m_temp.filePath("pipe.flac");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(readEmbeddedPicture(fifo, format, nullptr), QByteArray());
        // Opening a FIFO for reading waits until a writer turns up, and none does here, so a
        // reader that opened it would hang before this check.
        QVERIFY(clock.elapsed() < 5000);
    }

    void stems()
    {
        // The prefix "em-" and 40 more characters.
        QCOMPARE(embeddedStem("@1/Album").size(), 43);
        QVERIFY(embeddedStem("@1/Album").startsWith("em-"));
        QVERIFY(embeddedStem("@1/Album") != embeddedStem("/music/Album"));
        QVERIFY(isCacheFileName(3, embeddedStem("@1/Album") + "-back.jpeg"));
    }

    // The extras of an album go into the cache once; an existing one is never rewritten.
    void storeExtras()
    {
        // Has to be set before anything is stored, so that the cache lies in the temporary folder
        // and not among the user's covers.
        Settings().setValue(QStringLiteral("storage/coversDir"), m_temp.filePath("covers"));
        const QString folder = m_temp.filePath("Album");
        QDir().mkpath(folder);
        QVERIFY(test::makeAudio(folder + "/01.flac", 0.2));
        QVERIFY(addPictures(folder + "/01.flac", {{Front, picture(200, 200, "JPG")}}));
        // The only picture is the sleeve itself, which is not an extra, so nothing is reported.
        QCOMPARE(storeEmbeddedExtras(folder), QSet<QString>());

        // Makes the file afresh: a front cover left from the first round would count as a second
        // front and add p01 to the result.
        QVERIFY(test::makeAudio(folder + "/01.flac", 0.2));
        const QByteArray back = picture(150, 150, "PNG", Qt::green);
        QVERIFY(addPictures(folder + "/01.flac", {{Front, picture(200, 200, "JPG")}, {Back, back}, {Media, picture(120, 120, "JPG")}}));
        QCOMPARE(storeEmbeddedExtras(folder), QSet<QString>({"back", "disc"}));
        // The extension follows the PNG bytes, although the tag calls the picture a JPEG.
        const QString backPath = coverFilePath(embeddedStem(folder) + "-back", ".png");
        QFile f(backPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), back);
        f.close();
        // Replaces the cached picture with a marker. The next call must still report both keys,
        // yet leave the marker as it is.
        QVERIFY(test::writeFile(backPath, "kept"));
        QCOMPARE(storeEmbeddedExtras(folder), QSet<QString>({"back", "disc"}));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
        // Checks that no partly written file stays behind beside the finished ones.
        const QStringList leftovers = QDir(QFileInfo(backPath).absolutePath()).entryList({"*.part*"}, QDir::Files);
        QCOMPARE(leftovers, QStringList());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestEmbeddedPicture)
#include "tst_embeddedpicture.moc"
