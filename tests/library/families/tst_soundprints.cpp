// Prints of a folder's sound: the same music under other tags or in another order prints the same,
// one byte more prints otherwise, and the organise run's batches print family members, trying
// again later what could not be read.
#include "library/families/soundprints.h"
#include "library/library.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool copyTo(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// An ID3v2 header of the given version and flags over a body of size bytes, as a synchsafe size.
QByteArray id3(int version, int flags, int size)
{
    QByteArray tag("ID3");
    tag += char(version);
    tag += char(0);
    tag += char(flags);
    for (int shift : {21, 14, 7, 0})
        tag += char((size >> shift) & 0x7f);
    return tag;
}

QString tracklistOf(const QStringList &paths)
{
    QJsonArray list;
    for (const QString &p : paths)
        list.append(QJsonObject{{"path", p}, {"title", p}, {"time", "0:01"}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace

class TestSoundprints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void flacPrints();
    void sizePrints();
    void batchesOfFamilyMembers();
    void unreadableTriedAgain();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    QStringList m_flacs;
    LibrarianRig m_rig;
};

void TestSoundprints::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (int k = 0; k < 3; ++k) {
        const QString path = file(QStringLiteral("a/%1.flac").arg(k + 1));
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(test::makeFlac(path, 0.3 + 0.1 * k));
        m_flacs << path;
    }
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestSoundprints::flacPrints()
{
    const QString print = family::soundprintOf(m_flacs);
    QCOMPARE(print.size(), 40);
    QVERIFY(!print.startsWith(QLatin1String("s:")));

    // Retagged by metaflac: the audio's MD5 is the same.
    QStringList retagged;
    for (int k = 0; k < 3; ++k) {
        const QString to = file(QStringLiteral("b/%1.flac").arg(k + 1));
        QVERIFY(copyTo(m_flacs.at(k), to));
        QVERIFY(test::runTool("metaflac", {"--set-tag=TITLE=Another name", "--set-tag=ARTIST=Somebody Else", to}));
        retagged << to;
    }
    QVERIFY(readAll(retagged.at(0)) != readAll(m_flacs.at(0)));
    QCOMPARE(family::soundprintOf(retagged), print);
    QCOMPARE(family::soundprintOf({m_flacs.at(2), m_flacs.at(0), m_flacs.at(1)}), print);
    QVERIFY(family::soundprintOf(m_flacs.mid(0, 2)) != print);

    // An ID3v2.4 tag with a footer in front of a FLAC stream is read past.
    const QByteArray body(30, 'x');
    const QString tagged = file("c/1.flac");
    QDir().mkpath(file("c"));
    QVERIFY(test::writeFile(tagged, id3(4, 0x10, body.size()) + body + QByteArray("3DI").append(QByteArray(7, '\0'))
                                        + readAll(m_flacs.at(0))));
    QCOMPARE(family::flacSoundprint({tagged}), family::flacSoundprint({m_flacs.at(0)}));
    // A tag that claims to run past the end: no FLAC print, the sizes speak.
    const QString overlong = file("c/2.flac");
    QVERIFY(test::writeFile(overlong, id3(3, 0, 1 << 20) + readAll(m_flacs.at(0))));
    QCOMPARE(family::flacSoundprint({overlong}), QString());
    QVERIFY(family::soundprintOf({overlong}).startsWith(QLatin1String("s:")));

    // A file that keeps no MD5 leaves the whole folder to its sizes.
    const QString noMd5 = file("d/2.flac");
    QVERIFY(copyTo(m_flacs.at(1), noMd5));
    QVERIFY(test::patchFile(noMd5, 26, QByteArray(16, '\0')));
    QVERIFY(family::soundprintOf({m_flacs.at(0), noMd5}).startsWith(QLatin1String("s:")));
    // A file that is no FLAC does the same; a file gone is unreadable.
    QVERIFY(family::soundprintOf({m_flacs.at(0), file("a/cover.jpg")}) == QStringLiteral("!"));
    QCOMPARE(family::flacSoundprint({m_flacs.at(0), file("missing.flac")}), QStringLiteral("!"));
    QCOMPARE(family::flacSoundprint({}), QString());
}

void TestSoundprints::sizePrints()
{
    QDir().mkpath(file("mp3"));
    QVERIFY(test::writeFile(file("mp3/1.mp3"), QByteArray(1000, 'a')));
    QVERIFY(test::writeFile(file("mp3/2.mp3"), QByteArray(2000, 'b')));
    const QString print = family::soundprintOf({file("mp3/1.mp3"), file("mp3/2.mp3")});
    // The sizes 1000 and 2000 hash as the text "1000;2000;".
    QCOMPARE(print, QStringLiteral("s:") + QString::fromLatin1(QCryptographicHash::hash("1000;2000;", QCryptographicHash::Sha1).toHex()));
    QCOMPARE(family::soundprintOf({file("mp3/2.mp3"), file("mp3/1.mp3")}), print);
    QVERIFY(test::writeFile(file("mp3/2.mp3"), QByteArray(2001, 'b')));
    QVERIFY(family::soundprintOf({file("mp3/1.mp3"), file("mp3/2.mp3")}) != print);
    QVERIFY(test::writeFile(file("mp3/empty.mp3"), QByteArray()));
    QCOMPARE(family::sizeSoundprint({file("mp3/1.mp3"), file("mp3/empty.mp3")}), QString());
    QCOMPARE(family::sizeSoundprint({file("mp3")}), QString());
    QCOMPARE(family::sizeSoundprint({file("mp3/1.mp3"), file("mp3/gone.mp3")}), QStringLiteral("!"));
}

void TestSoundprints::batchesOfFamilyMembers()
{
    QVERIFY(m_rig.openLibrary());
    // Two copies of one album, one of them tracked as a cue image whose three tracks share a file.
    for (const QString &name : {QStringLiteral("One"), QStringLiteral("Two")})
        for (int k = 0; k < 3; ++k)
            QVERIFY(copyTo(m_flacs.at(k), m_rig.fullPath(name + QStringLiteral("/%1.flac").arg(k + 1))));
    QVERIFY(copyTo(m_flacs.at(0), m_rig.fullPath("Image/disc.flac")));
    const QList<QPair<QString, QStringList>> folders{
        {"One", {"1.flac", "2.flac", "3.flac"}},
        {"Two", {"3.flac", "2.flac", "1.flac"}},
        {"Image", {"disc.flac", "disc.flac", "disc.flac"}},
        {"Lonely", {"1.flac"}}};
    for (const auto &[name, paths] : folders)
        test::lib::run("INSERT INTO albums(dir, mtime, title, tracklist, family) VALUES(?, 5, 'x', ?, ?)",
                       {LibrarianRig::dir(name), tracklistOf(paths), name == "Lonely" ? QVariant() : QVariant("rg:1")});
    test::lib::run("DELETE FROM family_dirty");
    QSqlDatabase db = test::lib::gui();
    int done = -1;
    QCOMPARE(family::soundprints(db, 2, {}, &done, false), 1);
    QCOMPARE(done, 2);
    QCOMPARE(family::soundprints(db, 2, {}, &done, false), 0);
    QCOMPARE(done, 1);
    QCOMPARE(family::soundprints(db, 2, {}, &done, false), 0);
    QCOMPARE(done, 0);
    const QString one = LibrarianRig::cell("SELECT sound_fp FROM albums WHERE dir=?", {LibrarianRig::dir("One")});
    QCOMPARE(one, family::soundprintOf(m_flacs));
    QCOMPARE(LibrarianRig::cell("SELECT sound_fp FROM albums WHERE dir=?", {LibrarianRig::dir("Two")}), one);
    QCOMPARE(LibrarianRig::cell("SELECT sound_fp FROM albums WHERE dir=?", {LibrarianRig::dir("Image")}),
             family::soundprintOf({m_flacs.at(0)}));
    // Not in a family: not printed.
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(sound_fp,'-') FROM albums WHERE dir=?", {LibrarianRig::dir("Lonely")}),
             QStringLiteral("-"));
    // Each new print queued the family once.
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty"), QStringList{"rg:1"});

    // A folder the look changed while its batch ran is left for the next batch.
    test::lib::run("UPDATE albums SET sound_fp_at=NULL WHERE dir=?", {LibrarianRig::dir("One")});
    bool changedOnce = false;
    const auto stop = [&]() {
        if (!changedOnce) {
            changedOnce = true;
            test::lib::run("UPDATE albums SET mtime=6 WHERE dir=?", {LibrarianRig::dir("One")});
        }
        return false;
    };
    QCOMPARE(family::soundprints(db, 10, stop, &done, false), 0);
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(sound_fp_at,'-') FROM albums WHERE dir=?", {LibrarianRig::dir("One")}),
             QStringLiteral("-"));
    QCOMPARE(family::soundprints(db, 10, {}, &done, false), 0);
    QCOMPARE(LibrarianRig::cell("SELECT sound_fp_at FROM albums WHERE dir=?", {LibrarianRig::dir("One")}),
             QStringLiteral("6"));
    m_rig.closeLibrary();
}

void TestSoundprints::unreadableTriedAgain()
{
    QVERIFY(m_rig.openLibrary());
    QVERIFY(copyTo(m_flacs.at(0), m_rig.fullPath("Away/1.flac")));
    test::lib::run("INSERT INTO albums(dir, mtime, title, tracklist, family) VALUES(?, 5, 'x', ?, 'rg:1')",
                   {LibrarianRig::dir("Away"), tracklistOf({"1.flac", "2.flac"})});
    QSqlDatabase db = test::lib::gui();
    int done = -1;
    QCOMPARE(family::soundprints(db, 10, {}, &done, false), 0);
    QCOMPARE(done, 1);
    QCOMPARE(LibrarianRig::cell("SELECT sound_fp FROM albums WHERE dir=?", {LibrarianRig::dir("Away")}), QStringLiteral("!"));
    // The normal pass does not take it again; the retry pass does, and counts it only once it reads.
    QCOMPARE(family::soundprints(db, 10, {}, &done, false), 0);
    QCOMPARE(done, 0);
    QCOMPARE(family::soundprints(db, 10, {}, &done, true), 0);
    QCOMPARE(done, 0);
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='soundfp_retry_after'"), QString());
    test::lib::run("DELETE FROM family_dirty");
    QVERIFY(copyTo(m_flacs.at(1), m_rig.fullPath("Away/2.flac")));
    QCOMPARE(family::soundprints(db, 10, {}, &done, true), 0);
    QCOMPARE(done, 1);
    QCOMPARE(LibrarianRig::cell("SELECT sound_fp FROM albums WHERE dir=?", {LibrarianRig::dir("Away")}),
             family::soundprintOf(m_flacs.mid(0, 2)));
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty"), QStringList{"rg:1"});
    // Nothing unreadable is left: the cursor goes.
    test::lib::run("INSERT OR REPLACE INTO meta(key,value) VALUES('soundfp_retry_after','@1/Away')");
    QCOMPARE(family::soundprints(db, 10, {}, &done, true), 0);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM meta WHERE key='soundfp_retry_after'"), QStringLiteral("0"));
    m_rig.closeLibrary();
}

VELMORA_TEST_MAIN(TestSoundprints)
#include "tst_soundprints.moc"
