#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QTemporaryDir;

class Library;
class AudioEngine;

// The common frame of the developer self-test modes: each runs one service against real material
// instead of the window, reports through the log handler and ends the process with its own status.
namespace velmora::selftest {

// Exit statuses every mode uses.
inline constexpr int passed = 0;    // ran to its end and found no failure
inline constexpr int failed = 1;    // found at least one failure
inline constexpr int cannotRun = 2; // a missing argument, database or copy

// What a running mode may use. library and engine are null where they do not exist yet at the
// mode's step of start-up.
struct Context
{
    QStringList line; // the whole command line main reads
    QStringList args; // the entries after the option (see Mode::untilNextOption)
    Library *library = nullptr;
    AudioEngine *engine = nullptr;
};

struct Mode
{
    QString option;
    int needs = 0;                 // entries that must follow the option for it to be recognised
    bool untilNextOption = false;  // its arguments stop at the first entry beginning with "--"
    int (*run)(const Context &) = nullptr;
};

// The modes of each group, in the order they are tested. The modes themselves add their rows.
// Group 1 runs before the audio engine exists, group 2 after it, group 3 after the UI watchdog.
const QList<Mode> &firstGroup();
const QList<Mode> &secondGroup();
const QList<Mode> &thirdGroup();

// Every self-test mode the program has, whether this build carries it or not, in start-up order.
const QStringList &knownModes();

// The first entry of the line (after the program path) that names one of known but none of
// built; empty when there is none.
QString missingMode(const QStringList &line, const QStringList &known, const QList<Mode> &built);

// missingMode over the known modes and the three groups of this build.
QString missingMode(const QStringList &line);

// The first mode of the group that the line holds with enough entries after it, or null; args
// receives its arguments.
const Mode *pick(const QList<Mode> &group, const QStringList &line, QStringList *args);

// Runs the first mode of the group present in the line; true with its status when one ran.
bool runGroup(const QList<Mode> &group, const QStringList &line, Library *library, AudioEngine *engine,
              int *status);

// --guestcheck for a given state of the lending switch (the mode passes sharingEnabled).
int runGuestCheckWhen(bool lending);

// A new owner-only folder "<name>-XXXXXX" in the temporary folder, removed with the object; null
// when it cannot be made, also when TMPDIR names a folder that is not there (Qt's temporary path
// is empty then, and the folder would be made at the root of the disk).
std::unique_ptr<QTemporaryDir> ownTemporaryFolder(const QString &name);

// The size text of --sharewalk: "1023 B", "1.5 KB", up to "TB" and no further.
QString walkSizeText(qint64 bytes);

// A number argument: base 10, 0 when not a number or too large for 32 bits.
int number(const QString &text);

// "m:ss" of a duration in milliseconds (185000 gives 3:05).
QString minSecText(qint64 ms);

// "✓" for true, "·" for false.
QString okMark(bool ok);

// One check line of the checking modes: "  name ok" or "  name FAIL  detail", the name padded to
// 52 columns; a failed check adds one to failures.
void check(int &failures, const QString &name, bool ok, const QString &detail = QString());

// Waits ms milliseconds while queued signals, timers and thread hand-overs keep being delivered.
void waitWithEvents(int ms);

} // namespace velmora::selftest
