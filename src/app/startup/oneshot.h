#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

// The modes that do their work and end the process before any library, engine or window exists:
// the list of switches, the version report and the removal of the program's data.
namespace velmora::oneshot {

// What this build's SQLite can do: its version (or "?"), then " trigram" and " unhex" when they
// work; "no driver" when no in-memory database opens.
QString sqliteAbilities();

// The four lines of "--version", each ended by a line feed.
QString versionReport();

// Prints the version report on the standard output; returns the exit code (0).
int runVersion();

// The switches this build takes, one a line with what each does.
QString helpText();

// Prints helpText on the standard output; returns the exit code (0).
int runHelp();

// The result of a data removal as the listener reads it.
struct RemovalOutcome
{
    QString title;
    QString body;
    int code = 0; // 0 all removed, 1 something failed or was left, 2 refused, 3 still open
};

// The freed size as the result says it: "1.5 GB", "37 MB", or "1 MB" for anything smaller.
QString freedSizeText(qint64 bytes);

// The title, body and code for what a removal did.
RemovalOutcome removalOutcome(qint64 totalBytes, const QStringList &failed, const QStringList &left,
                              const QStringList &links, bool keptPlaylists);

// The settings folder was refused for removal, for the given reason.
RemovalOutcome refusedOutcome(const QString &dir, const QString &reason);

// Another instance kept the library lock through every try.
RemovalOutcome stillOpenOutcome();

// Takes the library lock, retrying while another process holds it: 0 held, 2 its file cannot be
// opened, 1 when every try was refused.
int waitForLibraryLock(const QString &lockPath, int tries, int waitMs);

// Gathers the data locations, checks the settings folder dir and removes what may go; takes the
// autostart entry and the settings file away only when nothing failed, then gives up the lock.
RemovalOutcome removeDataOf(const QString &dir, bool keepPlaylists);

// Shows the result in a small window and runs an event loop until it is closed.
void showRemovalResult(const RemovalOutcome &outcome);

// "--remove-data" with its companions read from line; returns the exit code.
int runRemoveData(const QStringList &line);

} // namespace velmora::oneshot
