// The version of a family that plays when the listener opens the album as a whole, why it was
// chosen, and which folder a tile opens. Reads only; any thread with its own connection.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::family {

// Whether the current output plays a format natively; sets *known false when it cannot tell.
using OutputProbe = std::function<bool(bool dsd, int rate, int bits, int channels, bool *known)>;

// The process-wide probe start-up installs; an empty probe uninstalls.
void setOutputProbe(OutputProbe probe);
// Asks the installed probe under its lock; without one *known becomes false and the answer false.
bool outputCanPlay(bool dsd, int rate, int bits, int channels, bool *known);

// The reasons, the ranking step at which the default beat the runner-up.
enum DefaultReason {
    OnlyOne = 0, Starred = 1, Known = 2, Complete = 3, Lossless = 4, Native = 5, Tracked = 6, Rate = 7,
    AddedLast = 8, Edition = 9, Tie = 10
};

struct DefaultCandidate
{
    bool starred = false;
    bool known = true;
    bool complete = true;
    bool lossless = true;
    int native = -1; // 1 plays natively, 0 not, -1 unknown
    bool tracked = false;
    int rateClass = 0;
    qint64 firstSeen = 0;
    QString editionDate;
    QString id; // folder "#" way index
};

struct DefaultVersionAnswer
{
    bool found = false;
    QString dir;
    QString wayKey;
    int reason = 0;
};

// The best candidate's index (-1 for none) and the step that set it apart from the runner-up.
int pickDefault(const QList<DefaultCandidate> &candidates, int *reason);
DefaultVersionAnswer defaultVersion(QSqlDatabase &db, const QString &family, const OutputProbe &probe);
// The folder to open for dir: the family's default when it holds the same part range, else dir.
QString folderToOpen(QSqlDatabase &db, const QString &dir, const QString &family, const OutputProbe &probe);

} // namespace velmora::family

namespace velmora {
// The folder a tile of dir opens, asked with the installed output probe.
QString versionToOpenFor(QSqlDatabase &db, const QString &dir, const QString &family);
}
