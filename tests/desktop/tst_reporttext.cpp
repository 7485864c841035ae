// What a problem report's texts become before they leave the computer, and the system journal's
// part, with `journalctl` replaced by scripts of the test's own first on PATH.
#include "desktop/reporttext.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cerrno>

using namespace velmora;
using test::readAll;

namespace {

// A `journalctl` of the test's own in a folder of its own, put first on PATH while alive.
class FakeJournal
{
public:
    // The body is plain sh, written below a `#!/bin/sh` line. The folder goes in front of the old
    // PATH instead of replacing it, so the body can still call tools such as `yes`, `head` and
    // `sleep`.
    explicit FakeJournal(const QByteArray &body)
    {
        const QString script = m_dir.path() + QStringLiteral("/journalctl");
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n" + body);
            // Closed before it is made executable and run: Linux refuses to execute a file that is
            // still open for writing.
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    // Runs before m_dir is destroyed, so PATH no longer names the folder when it is deleted.
    ~FakeJournal() { qputenv("PATH", m_path); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

} // namespace

// PATH, USER and USERNAME belong to the whole process, so a test that changes them puts them back
// for the tests that run after it.
class TestReportText : public QObject
{
    Q_OBJECT

private slots:
    void anonymising_data();
    void anonymising();
    void userNameFromTheEnvironment();

    void journalAskedForEarlierRuns();
    void journalThatHangsIsKilled();
    void noJournalOnThisComputer();
    void journalPrintingWithoutEnd();
};

// Each row gives its values in the order of the columns: home, user, host, text, expected. Rows
// whose expected text equals the input guard against replacing too much.
void TestReportText::anonymising_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString home = QStringLiteral("/home/anna");
    const QString anna = QStringLiteral("anna");
    const QString studio = QStringLiteral("studio");
    QTest::newRow("a file in the home folder") << home << anna << studio << "/home/anna/Music/x.flac" << "~/Music/x.flac";
    QTest::newRow("the user as a folder of a mount") << home << anna << studio << "/media/anna/Disk" << "/media/~/Disk";
    QTest::newRow("the user in other letter case") << home << anna << studio << "/media/Anna/Disk" << "/media/~/Disk";
    QTest::newRow("between backslashes") << home << anna << studio << "C:\\Users\\anna\\x" << "C:\\Users\\~\\x";
    QTest::newRow("the word outside a path stays") << home << anna << studio << "anna said" << "anna said";
    QTest::newRow("a longer name stays") << home << anna << studio << "annabel" << "annabel";
    QTest::newRow("a longer folder name stays") << home << anna << studio << "/media/annabel/" << "/media/annabel/";
    // The user's name is replaced only between two separators; here nothing follows it.
    QTest::newRow("the last component, with nothing after it, stays")
        << home << anna << studio << "/media/anna" << "/media/anna";
    QTest::newRow("a home with a blank, percent-encoded")
        << "/home/anna b" << "anna b" << studio << "file:///home/anna%20b/Music" << "file://~/Music";
    QTest::newRow("a user with a blank, percent-encoded in a path")
        << "/home/anna b" << "anna b" << studio << "smb:/media/anna%20b/x" << "smb:/media/~/x";
    // A hyphen ends the host's name, while a letter or digit touching it, as in `mystudio` and
    // `studio2` below, makes it another word.
    QTest::newRow("the host followed by a hyphen") << home << anna << studio << "on studio-pc" << "on ~computer-pc";
    QTest::newRow("the host in capitals") << home << anna << studio << "Studio ready" << "~computer ready";
    QTest::newRow("the host inside a longer name stays") << home << anna << studio << "mystudio" << "mystudio";
    QTest::newRow("a digit touching the host: stays") << home << anna << studio << "studio2" << "studio2";
    QTest::newRow("a one-letter user is not replaced") << home << "a" << studio << "/media/a/Disk" << "/media/a/Disk";
    // Replacing a home of `/` would turn every slash of a path into `~`.
    QTest::newRow("a home of / is not replaced") << "/" << "" << studio << "/media/x" << "/media/x";
    QTest::newRow("a two-letter host is not replaced") << home << anna << "pc" << "pc on" << "pc on";
    // Only the value after `#s=` goes, up to the blank; the query with its `k` and `c` stays.
    QTest::newRow("the secret of a pairing link is cut")
        << home << anna << studio << "open https://velmora.org/pair?a=10.0.0.2%3A4000&k=KKKK&c=CCCC#s=Zm9vYmFyYmF6cXV4MTIzNA now"
        << "open https://velmora.org/pair?a=10.0.0.2%3A4000&k=KKKK&c=CCCC#s=~ now";
    QTest::newRow("the secret of an invitation link is cut")
        << home << anna << studio << "https://velmora.org/j?k=K&c=C&l=L#s=ab_-9Z" << "https://velmora.org/j?k=K&c=C&l=L#s=~";
    QTest::newRow("another address's fragment stays")
        << home << anna << studio << "https://example.org/page#s=visible" << "https://example.org/page#s=visible";
}

void TestReportText::anonymising()
{
    QFETCH(QString, home);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(anonymiseWith(text, home, user, host), expected);
}

// USER is used when it has a value, and USERNAME when USER is empty. The second text holds both
// names, and only `carla` is replaced, so USERNAME is not used as well.
void TestReportText::userNameFromTheEnvironment()
{
    const QByteArray user = qgetenv("USER");
    const QByteArray username = qgetenv("USERNAME");
    qputenv("USER", "");
    qputenv("USERNAME", "bobby");
    const QString withUsername = anonymise(QStringLiteral("/media/bobby/x"));
    qputenv("USER", "carla");
    const QString withUser = anonymise(QStringLiteral("/media/bobby/x /media/carla/x"));
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once.
    qputenv("USER", user);
    qputenv("USERNAME", username);
    QCOMPARE(withUsername, QStringLiteral("/media/~/x"));
    QCOMPARE(withUser, QStringLiteral("/media/bobby/x /media/~/x"));
}

void TestReportText::journalAskedForEarlierRuns()
{
    QTemporaryDir out;
    const QByteArray argvFile = QFile::encodeName(out.path() + QStringLiteral("/argv"));
    // The script appends each argument on a line of its own. The quoted `$@` keeps
    // `--until=2031-04-05 06:07:08` together despite its blank, and a second run would show up as
    // a doubled list.
    FakeJournal journal("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + argvFile
                        + "'; done\nprintf 'one line\\nanother line\\n'\necho 'on stderr' >&2\n");
    const QDateTime until(QDate(2031, 4, 5), QTime(6, 7, 8));
    const JournalText answer = journalText(until, 15000);
    QVERIFY(answer.answered);
    // The line the script sends to stderr must not appear in the text.
    QCOMPARE(answer.text, QStringLiteral("one line\nanother line\n"));
    QCOMPARE(QString::fromUtf8(readAll(QFile::decodeName(argvFile))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({"--user", "_COMM=velmora", "--since=-2d", "--until=2031-04-05 06:07:08", "-n", "8000", "-o",
                          "short-iso", "--no-hostname", "--no-pager"}));
}

void TestReportText::journalThatHangsIsKilled()
{
    QTemporaryDir out;
    const QByteArray pidFile = QFile::encodeName(out.path() + QStringLiteral("/pid"));
    // `exec` lets sleep take over the shell's process, so the number written by `$$` is that of
    // the process left hanging.
    FakeJournal journal("echo $$ > '" + pidFile + "'\nprintf 'half a line'\nexec sleep 600\n");
    // The wait is the test's to choose; the report waits 15 s.
    const JournalText answer = journalText(QDateTime::currentDateTime(), 700);
    QVERIFY(!answer.answered);
    // The half line already printed is dropped; the notice stands alone.
    QCOMPARE(answer.text, QStringLiteral("(the system log did not answer in time)"));
    const pid_t pid = pid_t(readAll(QFile::decodeName(pidFile)).trimmed().toInt());
    QVERIFY(pid > 0);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so ESRCH shows that it was reaped as well.
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

void TestReportText::noJournalOnThisComputer()
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced here, not extended, so no `journalctl` can be found. The outcome is the
    // same notice as for one that hangs.
    qputenv("PATH", QFile::encodeName(empty.path()));
    const JournalText answer = journalText(QDateTime::currentDateTime(), 15000);
    qputenv("PATH", path);
    QVERIFY(!answer.answered);
    QCOMPARE(answer.text, QStringLiteral("(the system log did not answer in time)"));
}

void TestReportText::journalPrintingWithoutEnd()
{
    // 100 MB of lines: what is kept stays bounded, ending with the journal's last lines.
    FakeJournal journal("yes 'a line of the journal that goes on and on' | head -n 2400000\necho 'the last line'\n");
    const JournalText answer = journalText(QDateTime::currentDateTime(), 60000);
    QVERIFY(answer.answered);
    // Each repeated line is 42 bytes with its newline, so 2400000 of them make 100800000 bytes,
    // far above this limit of 6291456 characters.
    QVERIFY(answer.text.size() <= 6 * 1024 * 1024);
    // The lower bound catches an answer cut down too far: more than 37000 of the lines must
    // survive.
    QVERIFY(answer.text.size() > 1572864);
    // The whole line before the last one shows that the end of the output is kept unbroken and the
    // excess is taken from earlier lines.
    QVERIFY(answer.text.endsWith(QStringLiteral("on and on\nthe last line\n")));
}

// The Q_OBJECT class is declared in this .cpp, so moc's output is included below, after the
// declaration it needs.
VELMORA_TEST_MAIN(TestReportText)
#include "tst_reporttext.moc"
