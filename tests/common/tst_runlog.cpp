/*
 * Checks the program's message log, kept in memory and shown as text. A message enters through
 * logMessage, where control characters are replaced, overlong text is cut and invite secrets are
 * hidden; it is then stored as a stamped line, and the same text goes to the handler that was
 * installed before. Tests of the storage limits skip that path and call appendLogLine directly.
 * The log is shared by the tests and not cleared between them, so each looks only at the newest
 * lines or first pushes in enough to displace the rest.
 */
#include "common/runlog.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>

#include <cstdio>
#include <unistd.h>

using namespace velmora;

namespace {

// One message as the handler behind the log received it.
struct Captured
{
    QtMsgType type;
    QString text;
};

// Global because a Qt message handler is a bare function pointer and has no object to keep its
// results in.
QList<Captured> captured;

void captureHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    captured.append({type, text});
}

// While alive, messages go through logMessage with a capturing handler behind it; the test
// framework's own handler is put back afterwards.
class RoutedThroughLog
{
public:
    RoutedThroughLog()
    {
        captured.clear();
        // Must come before installLogHandler, which takes the handler it finds in place as the one
        // to pass messages on to.
        m_framework = qInstallMessageHandler(captureHandler);
        installLogHandler();
    }
    ~RoutedThroughLog() { qInstallMessageHandler(m_framework); }

private:
    QtMessageHandler m_framework;
};

QStringList runLogLines()
{
    QStringList lines = sessionLogText().split(QLatin1Char('\n'));
    // Text ending in a line feed splits into one empty piece too many. An empty log also splits
    // into a single empty piece and so comes out as an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A run-log line without its 24-character stamp.
QString unstamped(const QString &line)
{
    // The stamp "yyyy-MM-dd HH:mm:ss.zzz" has 23 characters, and a space follows it. Only the
    // first line of an entry carries one.
    return line.mid(24);
}

} // namespace

class TestRunLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Must run first: nothing has been installed yet, so there is no previous handler.
    void noPreviousHandlerWritesStandardError();

    void clean_data();
    void clean();
    void levelWords_data();
    void levelWords();
    void stampedLineForm();
    void previousHandlerGetsCleanedText();
    void multiLineMessageIsOneEntry();
    void lineLimitDropsOldest();
    void characterLimitDropsOldest();
    void lineAtCharacterLimitIsKept();
    void hugeLineEmptiesLog();
    void longMessageIsCut_data();
    void longMessageIsCut();
    void tail_data();
    void tail();
    void inviteSecrets_data();
    void inviteSecrets();
};

// Points descriptor 2 at a temporary file while one message is logged, then puts the real standard
// error back. No check stands between the two switches, as a failing one would return with the
// output still diverted.
void TestRunLog::noPreviousHandlerWritesStandardError()
{
    QTemporaryFile sink;
    QVERIFY(sink.open());
    // Anything still buffered must go to the real standard error before the descriptor changes.
    std::fflush(stderr);
    const int saved = ::dup(2);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(sink.handle(), 2) >= 0);
    // Called directly, because qWarning would go to the test framework's handler.
    logMessage(QtWarningMsg, QMessageLogContext(), QStringLiteral("[t] to stderr\x01!"));
    // Flushed before switching back; text left in the buffer would otherwise end up in the real
    // standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Descriptor 2 was a duplicate of this one and shared its position, which now stands after the
    // written text.
    sink.seek(0);
    // The plain form has neither stamp nor level word, but it is cleaned and gets a line feed.
    QCOMPARE(QString::fromLocal8Bit(sink.readAll()), QStringLiteral("[t] to stderr\uFFFD!\n"));
}

void TestRunLog::clean_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("cr replaced, lf kept") << QStringLiteral("a\r\nb") << QStringLiteral("a\uFFFD\nb");
    QTest::newRow("tab kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once. The eight units are NUL, x, bell, escape, [, 1, m and unit separator.
    QTest::newRow("nul, bell, escape, unit separator")
        << QString::fromUtf16(u"\0x\a\x1b[1m\x1f", 8) << QStringLiteral("\uFFFDx\uFFFD\uFFFD[1m\uFFFD");
    QTest::newRow("U+007F and U+0085") << QStringLiteral("del\x7f nel\u0085.")
                                       << QStringLiteral("del\uFFFD nel\uFFFD.");
    // The two sides of a boundary: U+009F is the last of the upper control characters, U+00A0 the
    // first printable position after them.
    QTest::newRow("U+009F replaced, U+00A0 kept") << QStringLiteral("\u009f\u00a0")
                                                  << QStringLiteral("\uFFFD\u00a0");
    QTest::newRow("space and tilde kept") << QStringLiteral(" ~") << QStringLiteral(" ~");
    QTest::newRow("non-Latin text untouched") << QStringLiteral("Дмитрий 𝄞 Шостакович")
                                              << QStringLiteral("Дмитрий 𝄞 Шостакович");
    QTest::newRow("empty") << QString() << QString();
}

void TestRunLog::clean()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(cleanLogText(in), out);
}

void TestRunLog::levelWords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    QTest::newRow("debug") << int(QtDebugMsg) << "debug";
    QTest::newRow("warning") << int(QtWarningMsg) << "warning";
    QTest::newRow("critical") << int(QtCriticalMsg) << "critical";
    QTest::newRow("fatal") << int(QtFatalMsg) << "fatal";
    QTest::newRow("info") << int(QtInfoMsg) << "info";
    // A type the log does not know is written as debug instead of being dropped.
    QTest::newRow("unknown 5") << 5 << "debug";
    QTest::newRow("unknown 7") << 7 << "debug"; // the enum holds no value beyond 7
}

void TestRunLog::levelWords()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    RoutedThroughLog route;
    // Called directly: a fatal message through qFatal would end the test.
    logMessage(QtMsgType(type), QMessageLogContext(), QStringLiteral("[t] level"));
    QCOMPARE(unstamped(runLogLines().last()), word + QStringLiteral(" [t] level"));
    QCOMPARE(captured.size(), 1);
    // Only the word falls back to debug; the handler behind still gets the type as it was sent.
    QCOMPARE(int(captured.first().type), type);

    // An empty message is logged as well: the level word and its space stand alone.
    logMessage(QtMsgType(type), QMessageLogContext(), QString());
    QCOMPARE(unstamped(runLogLines().last()), word + QLatin1Char(' '));
}

void TestRunLog::stampedLineForm()
{
    RoutedThroughLog route;
    const QDateTime before = QDateTime::currentDateTime();
    // Without noquote, QDebug would put the string in quotes and escape special characters in it.
    qWarning().noquote() << QStringLiteral("[db] journal_size_limit failed: out of disk");
    const QDateTime after = QDateTime::currentDateTime();

    const QString line = runLogLines().last();
    // Group 1 is the stamp to be parsed back, group 2 the rest of the line with its level word.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    const QRegularExpressionMatch m = form.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    QCOMPARE(m.captured(2), QStringLiteral("warning [db] journal_size_limit failed: out of disk"));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY(stamp.isValid());
    // The stamp must fall between the two readings of the clock, with one millisecond to spare at
    // the lower end.
    QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after, qPrintable(m.captured(1)));
}

void TestRunLog::previousHandlerGetsCleanedText()
{
    RoutedThroughLog route;
    qInfo().noquote() << QStringLiteral("[scan] a\r\nb\x7f");
    qWarning().noquote() << QStringLiteral("[scan] nothing to replace");
    QCOMPARE(captured.size(), 2);
    QCOMPARE(captured[0].type, QtInfoMsg);
    QCOMPARE(captured[0].text, QStringLiteral("[scan] a\uFFFD\nb\uFFFD"));
    QCOMPARE(captured[1].type, QtWarningMsg);
    QCOMPARE(captured[1].text, QStringLiteral("[scan] nothing to replace"));

    // The stored line carries the same cleaned text.
    const QStringList lines = runLogLines();
    // The two messages show as three lines, so the first starts third from the end. Its second
    // line follows bare, without stamp or level word.
    QCOMPARE(unstamped(lines.at(lines.size() - 3)), QStringLiteral("info [scan] a\uFFFD"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("b\uFFFD"));
    QCOMPARE(unstamped(lines.last()), QStringLiteral("warning [scan] nothing to replace"));
}

void TestRunLog::multiLineMessageIsOneEntry()
{
    // As many entries as the log holds, so whatever earlier tests left is gone and filler 0 is the
    // oldest.
    for (int i = 0; i < runLogMaxLines; ++i)
        appendLogLine(QStringLiteral("debug filler %1").arg(i));
    appendLogLine(QStringLiteral("info first\nsecond\nthird"));
    // One entry in, one out: the oldest filler is gone, the three-line message shows as three lines.
    const QStringList lines = runLogLines();
    // The limit counts entries, not lines shown: 5,999 fillers plus one message of three lines
    // make 6,002 lines.
    QCOMPARE(lines.size(), runLogMaxLines - 1 + 3);
    QCOMPARE(unstamped(lines.first()), QStringLiteral("debug filler 1"));
    QCOMPARE(unstamped(lines.at(lines.size() - 3)), QStringLiteral("info first"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("second"));
    QCOMPARE(lines.last(), QStringLiteral("third"));
}

void TestRunLog::lineLimitDropsOldest()
{
    for (int i = 1; i <= runLogMaxLines + 1; ++i)
        appendLogLine(QStringLiteral("debug line %1").arg(i));
    QStringList lines = runLogLines();
    QCOMPARE(lines.size(), runLogMaxLines);
    QCOMPARE(unstamped(lines.first()), QStringLiteral("debug line 2"));
    QCOMPARE(unstamped(lines.last()), QStringLiteral("debug line 6001"));

    for (int i = 6002; i <= 9000; ++i)
        appendLogLine(QStringLiteral("debug line %1").arg(i));
    lines = runLogLines();
    QCOMPARE(lines.size(), runLogMaxLines);
    // Lines up to 9000 have gone in and the newest 6,000 stay: 3001 to 9000.
    QCOMPARE(unstamped(lines.first()), QStringLiteral("debug line 3001"));
}

void TestRunLog::characterLimitDropsOldest()
{
    appendLogLine(QStringLiteral("debug small line before the big ones"));
    // Each stamped line is 100,024 characters: twenty fit under 2,097,152, twenty-one do not.
    const qsizetype body = 100000;
    for (int i = 0; i < 25; ++i)
        appendLogLine(QString(body, QChar(u'a' + i)));
    const QStringList lines = runLogLines();
    // Twenty lines make 2,000,480 characters; a twenty-first would bring 2,100,504, above the
    // limit.
    QCOMPARE(lines.size(), 20);
    // Of the 25 lines, a to y, the first five are gone along with the small one, so f is the
    // oldest left. Position 24 is the first character after the stamp.
    QCOMPARE(lines.first().at(24), QChar(u'a' + 5));
    QCOMPARE(lines.last().at(24), QChar(u'a' + 24));
    qsizetype total = 0;
    for (const QString &l : lines) {
        QCOMPARE(l.size(), body + 24);
        total += l.size();
    }
    QVERIFY(total <= runLogMaxChars);
}

void TestRunLog::lineAtCharacterLimitIsKept()
{
    appendLogLine(QStringLiteral("debug pushed out"));
    // Stamp included, this line is exactly at the limit: it stays, alone.
    appendLogLine(QString(runLogMaxChars - 24, QLatin1Char('x')));
    const QStringList lines = runLogLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), runLogMaxChars);
}

void TestRunLog::hugeLineEmptiesLog()
{
    appendLogLine(QStringLiteral("debug before"));
    // With its 24-character stamp this line is one character over the limit. Dropping the oldest
    // entries cannot make it fit, so in the end it goes too.
    appendLogLine(QString(runLogMaxChars - 23, QLatin1Char('x')));
    QCOMPARE(sessionLogText(), QString());

    // The total went back to zero: a full log's worth of lines fits again.
    const QString line(1000 - 24, QLatin1Char('y'));
    // 2,097 lines of 1,000 characters make 2,097,000, just under 2,097,152. A remainder from the
    // huge line would push some of them out, and so would counting the line feeds between entries.
    for (int i = 0; i < 2097; ++i)
        appendLogLine(line);
    QCOMPARE(runLogLines().size(), 2097);
}

void TestRunLog::longMessageIsCut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("kept"); // what the log and the terminal receive
    const QString name(1048576, QLatin1Char('n'));
    // "[stepNames] " takes 12 of the permitted characters, so the name keeps the limit less 12.
    // The note gives what is missing: the full length, 1,048,588, less the limit.
    QTest::newRow("a megabyte of name")
        << "[stepNames] " + name
        << "[stepNames] " + name.left(logMessageMaxChars - 12)
               + QStringLiteral("… (%1 more characters)").arg(1048576 + 12 - logMessageMaxChars);
    // The limit falls between the halves of the first clef, so the cut moves back by one and
    // leaves out both clefs. The note counts UTF-16 units: two clefs are 4.
    QTest::newRow("a surrogate pair is not split")
        << QString(logMessageMaxChars - 1, QLatin1Char('a')) + QStringLiteral("𝄞𝄞")
        << QString(logMessageMaxChars - 1, QLatin1Char('a')) + QStringLiteral("… (4 more characters)");
    QTest::newRow("exactly at the limit: whole") << QString(logMessageMaxChars, QLatin1Char('b'))
                                                  << QString(logMessageMaxChars, QLatin1Char('b'));
}

void TestRunLog::longMessageIsCut()
{
    QFETCH(QString, message);
    QFETCH(QString, kept);
    RoutedThroughLog route;
    qInfo().noquote() << message;
    // The level word is added after the cut and does not count towards the limit, as the row of
    // exact length shows.
    QCOMPARE(unstamped(runLogLines().last()), QStringLiteral("info ") + kept);
    QCOMPARE(captured.size(), 1);
    QCOMPARE(captured.first().text, kept);
}

void TestRunLog::tail_data()
{
    QTest::addColumn<QString>("text");
    // Counted in UTF-8 bytes of the text; the mark in front comes on top of it.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    const QString mark = QStringLiteral("\u2026 (earlier lines left out)\n");
    // "αβ\n" is five bytes: two of each letter and the line feed.
    QTest::newRow("exactly at the limit: unchanged") << QStringLiteral("one\ntwo\n") << 8 << QStringLiteral("one\ntwo\n");
    // The text has 14 bytes and the last 13 begin with "ne". That rest of a line is dropped up to
    // its line feed, leaving "two" and "three".
    QTest::newRow("one byte over: cut at the first whole line")
        << QStringLiteral("one\ntwo\nthree\n") << 13 << mark + QStringLiteral("two\nthree\n");
    // Nine of 11 bytes are kept, so the cut falls after the first byte of α. The damaged line goes
    // as a whole, and "last" remains.
    QTest::newRow("a cut inside a two-byte letter loses its line")
        << QStringLiteral("xαβ\nlast\n") << 9 << mark + QStringLiteral("last\n");
    QTest::newRow("no line feed in the kept part: kept whole from its first byte")
        << QStringLiteral("abcdefghij") << 4 << mark + QStringLiteral("ghij");
    // The last three of five bytes are the second half of α and the whole of β. With no line feed
    // to skip to, the stray half stays and decodes to U+FFFD.
    QTest::newRow("cut inside a letter, no line feed: the broken byte shows as a replacement")
        << QStringLiteral("aαβ") << 3 << mark + QStringLiteral("\uFFFD\u03B2");
    QTest::newRow("a negative limit keeps nothing") << QStringLiteral("a\nb") << -5 << mark;
    // Nothing was left out, so no mark is put in front even at limit 0.
    QTest::newRow("empty text") << QString() << 0 << QString();
}

void TestRunLog::tail()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(logTail(text, limit), expected);
}

void TestRunLog::inviteSecrets_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QString link = QStringLiteral("https://join.example/j?a=10.0.0.2%3A2722&k=a2V5LWtleQ&c=Y2VydA#s=U2VjcmV0LXNlY3JldC0x");
    // Only the value after "#s=" gives way to an ellipsis; the rest of the link stays readable in
    // the log.
    QTest::newRow("a link") << "[share] made " + link
                            << QStringLiteral("[share] made https://join.example/j?a=10.0.0.2%3A2722&k=a2V5LWtleQ&c=Y2VydA#s=\u2026");
    // How a picture of the link's code that failed names it.
    QTest::newRow("a link as a picture's id")
        << "QML Image: Failed to get image from provider: image://pairing/" + QString::fromLatin1(QUrl::toPercentEncoding(link)) + " (more)"
        << QStringLiteral("QML Image: Failed to get image from provider: image://pairing/"
                          "https%3A%2F%2Fjoin.example%2Fj%3Fa%3D10.0.0.2%253A2722%26k%3Da2V5LWtleQ%26c%3DY2VydA%23s%3D\u2026 (more)");
    // Escapes may use small letters, and the hidden value may contain _ and - as well as letters
    // and digits.
    QTest::newRow("lower-case escapes") << QStringLiteral("x %23s%3dAbC_-9 y") << QStringLiteral("x %23s%3d\u2026 y");
    QTest::newRow("two links") << QStringLiteral("#s=a1 and #s=b2") << QStringLiteral("#s=\u2026 and #s=\u2026");
    // "s=" without the # before it is ordinary text and stays.
    QTest::newRow("nothing to hide") << QStringLiteral("[share] 3 lends, s=4") << QStringLiteral("[share] 3 lends, s=4");
}

void TestRunLog::inviteSecrets()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(hideInviteSecrets(in), out);
    // Neither the session log nor the handler behind it sees the secret.
    RoutedThroughLog route;
    // The same text goes through the whole log path, since calling the function alone would not
    // show that logMessage uses it.
    qWarning().noquote() << in;
    QCOMPARE(unstamped(runLogLines().last()), QStringLiteral("warning ") + out);
    QCOMPARE(captured.last().text, out);
}

VELMORA_TEST_MAIN(TestRunLog)
#include "tst_runlog.moc"
