/*
 * Cleans a text of what names its owner and fetches the journal's recent lines. anonymise reads
 * the names from the process's surroundings and leaves the replacing to anonymiseWith, which goes
 * from the home folder over user and host to link secrets. journalText runs journalctl under one
 * time budget and gives either the end of its output or the fixed words of journalSilentText; it
 * does not anonymise what it returns.
 */
#include "reporttext.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>

namespace velmora {
namespace {

// More than a report keeps of the journal (1.5 MiB after anonymising, which may lengthen it):
// a journal that prints without end cannot fill the memory.
constexpr qsizetype journalBytesKept = 6 * 1024 * 1024;

} // namespace

QString anonymise(const QString &text)
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return anonymiseWith(text, QDir::homePath(), user, QSysInfo::machineHostName());
}

QString anonymiseWith(const QString &text, const QString &home, const QString &user, const QString &host)
{
    QString out = text;
    // Home goes before the user name, which it often contains: the other way round /home/ab/x
    // would become /home/~/x and the home folder would no longer match.
    if (home.size() > 1) {
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(home, "/:"));
        for (const QString &form : {home, QDir::toNativeSeparators(home), encoded})
            out.replace(form, QStringLiteral("~"));
    }
    if (user.size() > 1) {
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(user));
        QString names = QRegularExpression::escape(user);
        if (encoded != user)
            names += QLatin1Char('|') + QRegularExpression::escape(encoded);
        // The leading separator is captured and put back, the trailing one is only looked at, so
        // neighbours can share it: with user ab, /ab/ab/ becomes /~/~/ and /abc/ stays.
        const QRegularExpression component(QStringLiteral("([/\\\\])(?:") + names + QStringLiteral(")(?=[/\\\\])"),
                                           QRegularExpression::CaseInsensitiveOption);
        out.replace(component, QStringLiteral("\\1~"));
    }
    if (host.size() > 2) {
        // Host box1 is found in box1.local but not in box12.
        const QRegularExpression alone(QStringLiteral("(?<![A-Za-z0-9])") + QRegularExpression::escape(host)
                                           + QStringLiteral("(?![A-Za-z0-9])"),
                                       QRegularExpression::CaseInsensitiveOption);
        out.replace(alone, QStringLiteral("~computer"));
    }
    // A pairing or invitation link carries its one-time secret in the fragment ("#s=…"); whoever
    // reads the report must not be able to pair or claim with it.
    static const QRegularExpression linkSecret(QStringLiteral("(/(?:pair|j)\\?[^\\s#]*#s=)[A-Za-z0-9_-]+"));
    out.replace(linkSecret, QStringLiteral("\\1~"));
    return out;
}

QString journalSilentText()
{
    return QStringLiteral("(the system log did not answer in time)");
}

JournalText journalText(const QDateTime &until, int waitMs)
{
    const QStringList arguments = {
        QStringLiteral("--user"),
        QStringLiteral("_COMM=velmora"),
        QStringLiteral("--since=-2d"),
        QStringLiteral("--until=") + until.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        QStringLiteral("-n"),
        QStringLiteral("8000"),
        QStringLiteral("-o"),
        QStringLiteral("short-iso"),
        QStringLiteral("--no-hostname"),
        QStringLiteral("--no-pager"),
    };
    QProcess journal;
    journal.setStandardErrorFile(QProcess::nullDevice());
    journal.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // Started before the process, so a slow start uses up part of waitMs.
    clock.start();
    journal.start(QStringLiteral("journalctl"), arguments);
    JournalText result;
    // Preset, so each early return says that the journal did not answer.
    result.text = journalSilentText();
    if (!journal.waitForStarted(qMax(waitMs, 0)))
        return result;
    QByteArray out;
    bool inTime = true;
    while (journal.state() != QProcess::NotRunning) {
        const qint64 left = qint64(waitMs) - clock.elapsed();
        if (left <= 0) {
            inTime = false;
            break;
        }
        // A failed wait while the process still runs is followed by a short pause, so the loop
        // does not spin when no output can come.
        if (!journal.waitForReadyRead(int(qMin<qint64>(left, 1000))) && journal.state() != QProcess::NotRunning)
            journal.waitForFinished(int(qMin<qint64>(left, 100)));
        out += journal.readAllStandardOutput();
        // Cuts from the front: journalctl prints the oldest lines first, so the newest stay.
        if (out.size() > journalBytesKept)
            out.remove(0, out.size() - journalBytesKept);
    }
    if (!inTime) {
        // What was read so far is dropped; the wait lets the killed process end before journal is
        // destroyed.
        journal.kill();
        journal.waitForFinished(1000);
        return result;
    }
    out += journal.readAllStandardOutput();
    if (out.size() > journalBytesKept)
        out.remove(0, out.size() - journalBytesKept);
    // Set whatever the exit code, so an empty text can also be an answer.
    result.answered = true;
    result.text = QString::fromUtf8(out);
    return result;
}

} // namespace velmora
