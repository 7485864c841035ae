/*
 * Keeps the recent log lines of the process in memory and passes each message on to the handler
 * that was there before, or to stderr. A message is cut to length, cleaned and stripped of
 * invitation secrets before it is stored or passed on, so both places see the same text. The
 * stored lines are shared by all threads under one mutex, and the oldest are dropped when a limit
 * is exceeded. sessionLogText joins them, and logTail can shorten such a text to a byte limit.
 */
#include "runlog.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <cstdio>
#include <deque>
#include <mutex>

namespace velmora {
namespace {

struct RunLog
{
    std::mutex mutex;
    std::deque<QString> lines; // guarded by mutex
    qsizetype total = 0;       // guarded by mutex
};

// Created on first use and never destroyed: messages logged during exit, after ordinary
// statics are gone, still land here.
RunLog &runLog()
{
    static RunLog *log = new RunLog;
    return *log;
}

// Written once during start-up before any other thread exists; read without a lock afterwards.
QtMessageHandler previousHandler = nullptr;

// Tests single UTF-16 units; surrogates lie far above these ranges, so pairs are left whole.
inline bool needsReplacing(char16_t u)
{
    return (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7f && u <= 0x9f);
}

} // namespace

QString cleanLogText(const QString &message)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(message.utf16());
    const qsizetype n = message.size();
    qsizetype first = 0;
    while (first < n && !needsReplacing(data[first]))
        ++first;
    if (first == n)
        return message;
    // Only a text that needs a change is copied. Writing through copy.data() detaches the copy, so
    // data still reads the unchanged message.
    QString copy = message;
    QChar *out = copy.data();
    for (qsizetype i = first; i < n; ++i) {
        if (needsReplacing(data[i]))
            out[i] = QChar(0xFFFD);
    }
    return copy;
}

QString hideInviteSecrets(const QString &message)
{
    // The plain search spares most messages the regular expression. The marker itself is kept and
    // only the value goes: "#s=abc" becomes "#s=…".
    if (!message.contains(QLatin1String("#s="), Qt::CaseInsensitive)
        && !message.contains(QLatin1String("%23s%3D"), Qt::CaseInsensitive))
        return message;
    static const QRegularExpression secret(QStringLiteral("(#s=|%23s%3D)[A-Za-z0-9_-]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString hidden = message;
    hidden.replace(secret, QStringLiteral("\\1…"));
    return hidden;
}

QLatin1String logLevelWord(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg: return QLatin1String("warning");
    case QtCriticalMsg: return QLatin1String("critical");
    case QtFatalMsg: return QLatin1String("fatal");
    case QtInfoMsg: return QLatin1String("info");
    case QtDebugMsg:
    default: return QLatin1String("debug");
    }
}

void appendLogLine(const QString &line)
{
    // The stamp is made before the lock is taken, so lines from different threads can be stored
    // slightly out of time order.
    QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "));
    stamped += line;
    RunLog &log = runLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.total += stamped.size();
    log.lines.push_back(std::move(stamped));
    // total counts UTF-16 units with the stamp but without line feeds. A single line longer than
    // runLogMaxChars would remove everything, itself included, hence the test for empty.
    while (!log.lines.empty()
           && (log.lines.size() > size_t(runLogMaxLines) || log.total > runLogMaxChars)) {
        log.total -= log.lines.front().size();
        log.lines.pop_front();
    }
}

QString sessionLogText()
{
    RunLog &log = runLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    QString text;
    text.reserve(log.total + 64);
    for (const QString &line : log.lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

QString logTail(const QString &text, qsizetype limitBytes)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limitBytes)
        return text;
    // The cut is made in bytes and may split a character or a line; dropping everything up to the
    // first line feed removes the fragment. With "aa\nbb\ncc" and a limit of 4, "b\ncc" is kept
    // and then "cc". The notice comes on top of the limit, and a negative limit leaves the notice
    // alone.
    QByteArray kept = bytes.right(qMax<qsizetype>(limitBytes, 0));
    const qsizetype feed = kept.indexOf('\n');
    if (feed >= 0)
        kept.remove(0, feed + 1);
    return QStringLiteral("\u2026 (earlier lines left out)\n") + QString::fromUtf8(kept);
}

void logMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // One huge value in a message (a name of a megabyte) would fill the log and the terminal.
    QString cleaned = hideInviteSecrets(
        cleanLogText(message.size() > logMessageMaxChars ? message.left(logMessageMaxChars) : message));
    if (message.size() > logMessageMaxChars) {
        // The cut at a fixed number of UTF-16 units can fall inside a surrogate pair; the lone
        // first half is removed.
        if (cleaned.back().isHighSurrogate())
            cleaned.chop(1);
        cleaned += QStringLiteral("… (%1 more characters)").arg(message.size() - cleaned.size());
    }
    // The log's mutex is free again when this returns, so the previous handler runs without it.
    appendLogLine(logLevelWord(type) + QLatin1Char(' ') + cleaned);
    if (previousHandler) {
        previousHandler(type, context, cleaned);
    } else {
        const QByteArray local = cleaned.toLocal8Bit();
        std::fwrite(local.constData(), 1, size_t(local.size()), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void installLogHandler()
{
    // A second call would get logMessage back as the previous handler, and each message would then
    // call itself without end.
    previousHandler = qInstallMessageHandler(logMessage);
}

} // namespace velmora
