// The report body, made on the report's worker thread.
#include "problemreport.h"

#include "common/crashrecord.h"
#include "common/runlog.h"
#include "common/settings.h"
#include "desktop/reporttext.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSysInfo>

namespace {

constexpr qsizetype logBytesAtMost = 2097152;
constexpr qsizetype journalBytesAtMost = 1572864;
// In milliseconds, so 15 seconds: the wait that composeReport hands to journalText, and the reason
// it must stay off the GUI thread.
constexpr int journalWaitMs = 15000;

} // namespace

// Optional keys are left out when they have no value, rather than sent empty; "log" and "previous"
// are always present. The user's own words and address are only trimmed, not anonymised.
QByteArray composeReport(const ProblemReport &report, const ProblemReport::Ask &ask, const QString &output)
{
    using velmora::anonymise;
    QJsonObject body;
    body.insert(QLatin1String("app"), QStringLiteral("desktop"));
    body.insert(QLatin1String("version"), velmora::versionText());
    body.insert(QLatin1String("os"),
                QSysInfo::prettyProductName() + QStringLiteral(" \u00b7 ") + QSysInfo::currentCpuArchitecture());
    if (!output.isEmpty())
        body.insert(QLatin1String("output"), anonymise(output));
    const QString what = ask.what.trimmed();
    if (!what.isEmpty())
        body.insert(QLatin1String("what"), what);
    const QString email = ask.email.trimmed();
    if (!email.isEmpty())
        body.insert(QLatin1String("email"), email);
    if (!ask.ref.isEmpty())
        body.insert(QLatin1String("ref"), ask.ref);
    if (report.endedBadly())
        body.insert(QLatin1String("crashed"), true);
    // The same call as in preview, so the crash text the user was shown is the one that goes out.
    const QString crash = velmora::previousCrashText(velmora::settingsDir() + QStringLiteral("/logs"), 2);
    if (!crash.isEmpty())
        body.insert(QLatin1String("stack"), anonymise(crash));
    // Anonymised first and cut second, so the limit applies to the text as it is sent, even where
    // anonymising changes its length.
    body.insert(QLatin1String("log"), velmora::logTail(anonymise(velmora::sessionLogText()), logBytesAtMost));
    const velmora::JournalText journal = velmora::journalText(report.startedAt(), journalWaitMs);
    body.insert(QLatin1String("previous"),
                journal.answered ? velmora::logTail(anonymise(journal.text), journalBytesAtMost) : journal.text);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
