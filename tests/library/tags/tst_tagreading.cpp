// Tags read through the program's own stream must be what TagLib reads through its own: every
// field, every property and the audio properties, over the formats a library holds, tags at a
// file's start and end, a tag longer than the stream's pieces, and damaged files. What is not a
// regular file is never opened.
#include "audiofixtures.h"
#include "library/tags/dsftagfile.h"
#include "library/tags/tagreading.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Everything a reader of the program asks of a FileRef, as one text.
QString described(const TagLib::FileRef &ref)
{
    // A null ref has no tag and no file to ask, so it gets a word of its own. Two readers that
    // both fail to open a file then compare equal, and one that opens it differs from one that
    // does not.
    if (ref.isNull())
        return QStringLiteral("null");
    QString out;
    if (const TagLib::Tag *tag = ref.tag()) {
        out += QStringLiteral("title=%1 artist=%2 album=%3 genre=%4 year=%5 track=%6\n")
                   .arg(QString::fromStdString(tag->title().to8Bit(true)), QString::fromStdString(tag->artist().to8Bit(true)),
                        QString::fromStdString(tag->album().to8Bit(true)), QString::fromStdString(tag->genre().to8Bit(true)))
                   .arg(tag->year())
                   .arg(tag->track());
    }
    // The line above covers six basic fields with one text each. The property map adds the rest,
    // such as ALBUMARTIST, and keeps several values of one field apart, so a difference there
    // shows too.
    out += QString::fromStdString(fileProperties(ref.file()).toString().to8Bit(true));
    // The pointer is null when the file was opened without audio properties. The text then ends
    // after the tags.
    if (const TagLib::AudioProperties *audio = ref.audioProperties()) {
        out += QStringLiteral("ms=%1 rate=%2 channels=%3 bitrate=%4\n")
                   .arg(audio->lengthInMilliseconds())
                   .arg(audio->sampleRate())
                   .arg(audio->channels())
                   .arg(audio->bitrate());
    }
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ID3v2.3 tag with one title frame and padding, to put in front of a file.
QByteArray id3v2Title(const QByteArray &title, int padding)
{
    // A frame is ten header bytes (id, size, flags), one encoding byte, here 0 for Latin-1, and
    // the text. The four size bytes start as zeros and are filled in below.
    QByteArray frame = QByteArray("TIT2") + QByteArray(4, '\0') + QByteArray(2, '\0') + '\0' + title;
    // The size counts the encoding byte and the text but not the ten header bytes: "Front" gives
    // 6. ID3v2.3 stores it as a plain big-endian number, unlike the size of the whole tag.
    const int frameSize = int(title.size()) + 1;
    frame[4] = char((frameSize >> 24) & 0xff);
    frame[5] = char((frameSize >> 16) & 0xff);
    frame[6] = char((frameSize >> 8) & 0xff);
    frame[7] = char(frameSize & 0xff);
    // The tag's size leaves out its own ten-byte header. "Front" with 3000 bytes of padding gives
    // 16 + 3000 = 3016. It is stored seven bits to a byte, so the last two bytes are 23 and 72, as
    // 23 * 128 + 72 = 3016.
    const int size = int(frame.size()) + padding;
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    QByteArray header("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        header += char((size >> shift) & 0x7f);
    return header + frame + QByteArray(padding, '\0');
}

// The result is always 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. Readers look for the tag exactly
// 128 bytes before the file's end, so a longer title is cut to 30 rather than pushing the rest
// along.
QByteArray id3v1(const QByteArray &title)
{
    QByteArray tag = QByteArray("TAG") + title.leftJustified(30, '\0', true) + QByteArray("Tail Artist").leftJustified(30, '\0')
                     + QByteArray(30, '\0') + QByteArray("1999") + QByteArray(30, '\0');
    tag += char(17); // Rock
    return tag;
}

} // namespace

class TestTagReading : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameAsTagLibsOwnStream_data();
    void sameAsTagLibsOwnStream();
    void notARegularFile();

private:
    QTemporaryDir m_dir;
    QString m_flac;
};

void TestTagReading::initTestCase()
{
    // Comes before the first FileRef of the test, so both sides of a comparison work with the same
    // registered file types.
    registerTagLibFileTypes();
    QVERIFY(m_dir.isValid());
    // This file's bytes are the raw material for the rows that wrap, cut or rename a FLAC, so it
    // must exist before the data function runs.
    m_flac = m_dir.filePath(QStringLiteral("plain.flac"));
    QVERIFY(makeAudio(m_flac, 1.5, 48000, 2,
                      {"-metadata", "title=Plain", "-metadata", "artist=One / Two", "-metadata", "album=Album",
                       "-metadata", "album_artist=Band", "-metadata", "genre=Jazz", "-metadata", "track=3"}));
}

void TestTagReading::sameAsTagLibsOwnStream_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ffmpeg");   // arguments for a file made by ffmpeg; empty: bytes
    QTest::addColumn<QByteArray>("bytes");     // the file's bytes when not made by ffmpeg
    QTest::addColumn<bool>("valid");

    const QStringList tags{"-metadata", "title=T\u00eftle", "-metadata", "artist=Artist", "-metadata", "album=Album",
                           "-metadata", "genre=Rock", "-metadata", "date=2004", "-metadata", "track=7"};
    // An empty read would turn the cut and wrapped rows into tests of other files than their names
    // say, so the rows are not built without it.
    const QByteArray flac = readAll(m_flac);
    QVERIFY(!flac.isEmpty());

    QTest::newRow("flac") << "a.flac" << tags << QByteArray() << true;
    QTest::newRow("mp3 with ID3v2 and ID3v1") << "a.mp3" << (tags + QStringList{"-write_id3v1", "1"}) << QByteArray()
                                                << true;
    QTest::newRow("ogg vorbis") << "a.ogg" << tags << QByteArray() << true;
    QTest::newRow("m4a") << "a.m4a" << tags << QByteArray() << true;
    QTest::newRow("alac") << "b.m4a" << (tags + QStringList{"-c:a", "alac"}) << QByteArray() << true;
    QTest::newRow("wav") << "a.wav" << tags << QByteArray() << true;
    QTest::newRow("opus") << "a.opus" << tags << QByteArray() << true;
    // A comment longer than the stream reads at once, and one spanning two of its pieces.
    QTest::newRow("flac with a 40 KB comment") << "long.flac"
                                               << (tags + QStringList{"-metadata", "comment=" + QString(40000, QLatin1Char('c'))})
                                               << QByteArray() << true;
    QTest::newRow("flac with a 15 KB comment")
        << "mid.flac" << (tags + QStringList{"-metadata", "comment=" + QString(15000, QLatin1Char('m'))}) << QByteArray()
        << true;
    // The FLAC marker lies behind 10 + 3016 = 3026 bytes of ID3v2, and the last 128 bytes are no
    // audio.
    QTest::newRow("flac behind an ID3v2 tag, ID3v1 at its end")
        << "wrapped.flac" << QStringList() << (id3v2Title("Front", 3000) + flac + id3v1("Back")) << true;
    // The marker, the first block header and STREAMINFO take 4 + 4 + 34 = 42 bytes, so a cut at 60
    // falls inside a later metadata block.
    QTest::newRow("flac cut short in its metadata") << "cut.flac" << QStringList() << flac.left(60) << false;
    QTest::newRow("flac cut short in its audio") << "cutaudio.flac" << QStringList() << flac.left(flac.size() - 100) << true;
    QTest::newRow("flac header only") << "head.flac" << QStringList() << QByteArray("fLaC") << false;
    // TagLib takes any file named MP3 for one.
    QTest::newRow("a few bytes") << "few.mp3" << QStringList() << QByteArray("ID3") << true;
    QTest::newRow("empty") << "empty.flac" << QStringList() << QByteArray() << false;
    QTest::newRow("noise named flac") << "noise.flac" << QStringList() << QByteArray(70000, '\x5a') << false;
    QTest::newRow("ID3v1 alone in 130 bytes") << "tiny.mp3" << QStringList() << (QByteArray(2, '\xff') + id3v1("Tiny"))
                                              << true;
    // The suffix tells nothing here, so the type has to come from the content.
    QTest::newRow("unknown suffix, flac inside") << "x.audio" << QStringList() << flac << true;
}

void TestTagReading::sameAsTagLibsOwnStream()
{
    QFETCH(QString, name);
    QFETCH(QStringList, ffmpeg);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const QString path = m_dir.filePath(name);
    if (!ffmpeg.isEmpty())
        QVERIFY(makeAudio(path, 2.2, 44100, 2, ffmpeg));
    else
        QVERIFY(writeFile(path, bytes));

    for (const auto style : {TagLib::AudioProperties::Fast, TagLib::AudioProperties::Average}) {
        const TagLib::FileRef own(QFile::encodeName(path).constData(), true, style);
        const TagReading reading(path, true, style);
        QCOMPARE(described(reading.ref()), described(own));
        // The comparison above also holds when both readers fail, so the expected outcome is
        // checked by itself.
        QCOMPARE(!reading.ref().isNull(), valid);
        const TagReading tagsOnly(path, false, style);
        QCOMPARE(tagsOnly.ref().audioProperties() == nullptr, true);
        QCOMPARE(described(tagsOnly.ref()), described(TagLib::FileRef(QFile::encodeName(path).constData(), false, style)));
    }
    // The file is left as it was.
    if (ffmpeg.isEmpty())
        QCOMPARE(readAll(path), bytes);
}

void TestTagReading::notARegularFile()
{
    // Opening a FIFO for reading waits for a writer, and there is none. A reader that opened it
    // would hang here. This and the folder below carry a .flac suffix, so the name alone cannot
    // turn them away.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.flac"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(TagReading(fifo).ref().isNull());
    const QString folder = m_dir.filePath(QStringLiteral("folder.flac"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TagReading(folder).ref().isNull());
    QVERIFY(TagReading(m_dir.filePath(QStringLiteral("missing.flac"))).ref().isNull());
    QVERIFY(TagReading(QString()).ref().isNull());
}

VELMORA_TEST_MAIN(TestTagReading)
#include "tst_tagreading.moc"
