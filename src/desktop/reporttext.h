// The texts a problem report is made of, before it leaves the computer: the anonymising of
// everything that could name the user, the home folder or the computer, and the system journal's
// lines of earlier runs.
#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace velmora {

// anonymiseWith with this process's home folder, user name (USER, else USERNAME) and host name.
QString anonymise(const QString &text);

// The home folder (as it is, in native separators and percent-encoded) becomes "~", the user name
// as a whole path component "~" too, the host name where no letter or digit touches it
// "~computer"; a home of "/", a one-letter user and a host of up to two characters are left.
// The secret part of a pairing or invitation link is cut as well.
QString anonymiseWith(const QString &text, const QString &home, const QString &user, const QString &host);

// What the system journal answered for this program's earlier runs.
struct JournalText
{
    bool answered = false; // false: it hung, or could not be started
    QString text;          // its standard output; the words that say it did not answer otherwise
};

// Asks `journalctl` for this program's lines of the last two days up to `until`, waiting at
// most waitMs (15 s in a report) before it is killed. Blocks the calling thread.
JournalText journalText(const QDateTime &until, int waitMs);

// In place of the journal's lines when it did not answer.
QString journalSilentText();

} // namespace velmora
