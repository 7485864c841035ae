#pragma once
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace velmora {

// The program's one message handler: cleans the text, keeps it in the run log, passes it on.
void logMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs logMessage and remembers the handler it replaces. Called once, before other threads.
void installLogHandler();

// Stamps a line with the local time and keeps it in the in-memory session log.
void appendLogLine(const QString &line);

// The whole session log, oldest line first, each line ending in a line feed.
QString sessionLogText();

// The text unchanged when its UTF-8 form fits in limitBytes; otherwise its last limitBytes from
// the first whole line on, after "… (earlier lines left out)\n".
QString logTail(const QString &text, qsizetype limitBytes);

// Limits of the session log.
inline constexpr int runLogMaxLines = 6000;
inline constexpr qsizetype runLogMaxChars = 2097152;
// A message longer than this is cut there, and says how much was left out.
inline constexpr qsizetype logMessageMaxChars = 4096;

// Replaces control characters (other than tab and line feed) and U+007F..U+009F by U+FFFD.
QString cleanLogText(const QString &message);

// The message with the secret of every invitation link in it cut out, plain ("#s=") or
// percent-encoded ("%23s%3D"), as a failed picture of a link's code names the link.
QString hideInviteSecrets(const QString &message);

// The level word of a message type ("debug" for any unknown type).
QLatin1String logLevelWord(QtMsgType type);

} // namespace velmora
