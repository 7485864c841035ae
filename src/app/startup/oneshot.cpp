#include "oneshot.h"

#include "common/platform.h"
#include "common/settings.h"
#include "app/startup/commandline.h"
#include "app/startup/quitsignal.h"
#include "app/startup/selftest.h"
#include "desktop/dataremoval.h"
#include "desktop/sessionservices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtQml/QQmlApplicationEngine>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace velmora::oneshot {

QString sqliteAbilities()
{
    const QString connection = QStringLiteral("version-probe");
    QString result = QStringLiteral("no driver");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT sqlite_version()")) && q.next())
                result = q.value(0).toString();
            else
                result = QStringLiteral("?");
            if (q.exec(QStringLiteral("CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram')")))
                result += QStringLiteral(" trigram");
            if (q.exec(QStringLiteral("SELECT unhex('ff')")))
                result += QStringLiteral(" unhex");
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

QString versionReport()
{
    // The lending switch is fixed by the build.
    const bool sharing = VELMORA_SHARING != 0;
    QString text;
    text += QStringLiteral("Velmora ") + versionText() + QLatin1Char('\n');
    text += QStringLiteral("sharing: ") + (sharing ? QStringLiteral("on") : QStringLiteral("off")) + QLatin1Char('\n');
    text += QStringLiteral("switches: ")
            + (developerSwitches ? QStringLiteral("developer") : QStringLiteral("none")) + QLatin1Char('\n');
    text += QStringLiteral("sqlite: ") + sqliteAbilities() + QLatin1Char('\n');
    return text;
}

namespace {
void printAndFlush(const QString &text)
{
    QTextStream out(stdout);
    out << text;
    out.flush();
    std::fflush(stdout);
}
} // namespace

int runVersion()
{
    printAndFlush(versionReport());
    return 0;
}

QString helpText()
{
    struct Row
    {
        const char *names;
        const char *what;
    };
    const auto table = [](const QList<Row> &rows) {
        QString text;
        for (const Row &row : rows)
            text += QStringLiteral("  %1  %2\n").arg(QString::fromUtf8(row.names).leftJustified(34), QString::fromUtf8(row.what));
        return text;
    };
    QString text = QStringLiteral("Usage: velmora [switch]...\n\n");
    text += table({
        {"--version, -v", "print the version, the lending state, the switches and SQLite's abilities, then end"},
        {"--remove-data", "remove Velmora's settings, library and caches, then end; your music files are not touched"},
        {"--keep-playlists", "with --remove-data: keep your playlists"},
        {"--show-result", "with --remove-data: show the result in a small window"},
        {"--hidden", "start with the window hidden"},
        {"--no-remote", "turn the phone remote off (remembered for later starts)"},
        {"--help, -h", "print this list, then end"},
    });
    if (!developerSwitches)
        return text;
    text += QStringLiteral("\nStart options of this developer build:\n");
    text += table({
        {"--remote", "turn the phone remote on and start pairing (remembered)"},
        {"--settings", "open the settings"},
    });
    // Without lending there is no popup for it to check.
    if (lendingBuilt)
        text += table({{"--linkpoptest", "check the invitation-link popup of the lending settings, then quit"}});
    text += table({
        {"--search TEXT", "open the wall on a search"},
        {"--artist NAME", "open the wall of one artist"},
        {"--nowplaying [FOLDER]", "open the record page, of that album when given"},
        {"--page N", "open the record page on page N"},
        {"--screen SCREEN[:TAB[:MORE]]", "open a screen, a tab of it, and a shelf, artist or settings group"},
        {"--radiofrom FOLDER [MOVES [DELAY]]", "start the radio from that album"},
        {"--play [DELAY]", "play the window's first track after the delay in seconds"},
        {"--versions", "open the versions of the record"},
        {"--which", "open the question which album a folder holds"},
        {"--lightbox", "open the sleeve viewer"},
        {"--tagedit", "open the tag editor"},
        {"--firstfolder", "press the first-run card's Choose a folder, then That's all"},
        {"--grab FILE", "picture the window into the file, then quit"},
        {"--grabtexts FILE", "with --grab: write the texts the picture shows, with their places, into the file"},
        {"--report-endpoint URL", "send problem reports to this https address instead of the build's"},
        {"--report-ca FILE", "trust the certificate in this file too when a report is sent"},
        {"--lock-tries N", "with --remove-data: give up after N refusals of the library lock"},
    });
    text += QStringLiteral("\nSelf-test modes (each prints its report and ends):\n");
    QString line = QStringLiteral(" ");
    for (const QString &mode : selftest::knownModes()) {
        if (line.size() + mode.size() + 1 > 78) {
            text += line + QLatin1Char('\n');
            line = QStringLiteral(" ");
        }
        line += QLatin1Char(' ') + mode;
    }
    if (line.size() > 1)
        text += line + QLatin1Char('\n');
    return text;
}

int runHelp()
{
    printAndFlush(helpText());
    return 0;
}

QString freedSizeText(qint64 bytes)
{
    if (bytes > 1073741823)
        return QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
    if (bytes > 2097151)
        return QString::number(bytes >> 20) + QStringLiteral(" MB");
    return QStringLiteral("1 MB");
}

RemovalOutcome removalOutcome(qint64 totalBytes, const QStringList &failed, const QStringList &left,
                              const QStringList &links, bool keptPlaylists)
{
    RemovalOutcome o;
    o.title = QStringLiteral("Velmora's data was removed");
    o.body = totalBytes > 0
                 ? QStringLiteral("%1 freed. Your music files were not touched.").arg(freedSizeText(totalBytes))
                 : QStringLiteral("There was nothing of Velmora's left to remove.");
    if (keptPlaylists)
        o.body += QStringLiteral(" Your playlists were kept.");
    if (!links.isEmpty())
        o.body += QStringLiteral("\n\nOnly the link was removed, what it points to stays:\n")
                  + links.mid(0, 6).join(QLatin1Char('\n'));
    if (failed.isEmpty() && left.isEmpty()) {
        o.code = 0;
        return o;
    }
    if (totalBytes == 0) {
        o.title = QStringLiteral("Nothing was removed");
        o.body = keptPlaylists ? QStringLiteral("Your playlists were kept.") : QString();
    } else {
        o.title = QStringLiteral("Most of Velmora's data was removed");
    }
    o.body += QStringLiteral("\n\nThese were left:\n") + (left + failed).mid(0, 12).join(QLatin1Char('\n'));
    if (!failed.isEmpty())
        o.body += QStringLiteral("\n\nYour settings were kept, so Velmora can still find what is left.");
    o.code = 1;
    return o;
}

RemovalOutcome refusedOutcome(const QString &dir, const QString &reason)
{
    return {QStringLiteral("Nothing was removed"),
            QStringLiteral("Velmora's folder %1 was left as it is: %2.").arg(QDir::toNativeSeparators(dir), reason),
            2};
}

RemovalOutcome stillOpenOutcome()
{
    return {QStringLiteral("Nothing was removed"), QStringLiteral("Velmora is still open. Quit it and try again."), 3};
}

int waitForLibraryLock(const QString &lockPath, int tries, int waitMs)
{
    for (int refusals = 0; refusals < tries && !quitSignalled();) {
        const int answer = platform::takeLibraryLock(lockPath);
        if (answer != 1)
            return answer;
        if (refusals == 0)
            qInfo().noquote() << QStringLiteral("[remove] another Velmora holds the library — waiting up to %1 ms for "
                                                "it to close")
                                     .arg(qint64(tries) * waitMs);
        ++refusals;
        // In short steps, so a signal to stop is not kept waiting.
        for (int waited = 0; waited < waitMs && !quitSignalled(); waited += 50)
            QThread::msleep(static_cast<unsigned long>(std::min(50, waitMs - waited)));
    }
    return 1;
}

RemovalOutcome removeDataOf(const QString &dir, bool keepPlaylists)
{
    const DataLocations locations = collectDataLocations(keepPlaylists);
    const QString reason = checkRemovable(dir, locations.musicFolders);
    if (!reason.isEmpty()) {
        platform::releaseLibraryLock();
        return refusedOutcome(dir, reason);
    }
    const RemovalReport report = removeDataNow(locations);
    // With something left that failed, the settings stay, so a later start still finds it.
    if (report.failed.isEmpty()) {
        platform::setAutostart(false, QCoreApplication::applicationFilePath());
        const QString settingsFile = Settings().fileName();
        QFile::remove(settingsFile);
        QFile::remove(settingsFile + QStringLiteral(".lock"));
    }
    QFile::remove(dir + QStringLiteral("/.lock"));
    platform::releaseLibraryLock();
    QDir().rmdir(dir);
    return removalOutcome(report.totalBytes, report.failed, report.left, report.links, keepPlaylists);
}

void showRemovalResult(const RemovalOutcome &outcome)
{
    static const char qml[] = R"(import QtQuick
import QtQuick.Window
Window {
    id: w
    property string t
    property string b
    visible: true
    width: 460
    height: col.height + 48
    title: "Velmora"
    color: "#1b1714"
    Column {
        id: col
        x: 24; y: 24
        width: w.width - 48
        spacing: 14
        Text { text: w.t; color: "#e8dcc4"; font.pixelSize: 19; wrapMode: Text.WordWrap; textFormat: Text.PlainText; width: col.width }
        Text { text: w.b; color: "#b8ab92"; font.pixelSize: 14; wrapMode: Text.WordWrap; textFormat: Text.PlainText; width: col.width }
        Rectangle {
            anchors.right: parent.right
            width: 90; height: 34; radius: 17
            color: "transparent"
            border.color: "#8a7d66"
            Text { anchors.centerIn: parent; text: "OK"; color: "#e8dcc4"; font.pixelSize: 14 }
            TapHandler { onTapped: Qt.quit() }
        }
    }
}
)";
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("t"), outcome.title}, {QStringLiteral("b"), outcome.body}});
    engine.loadData(QByteArray(qml), QUrl());
    if (engine.rootObjects().isEmpty())
        return;
    QCoreApplication::exec();
}

int runRemoveData(const QStringList &line)
{
    // No QML engine of this run may write compiled files into the folders being removed.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    const QString dir = settingsDir();
    // Long enough for a closing window to let go of the library; a window left open is told about
    // at once, and nothing is removed later behind the listener's back.
    int tries = 10;
    QString value;
    if (developerSwitches && switchValue(line, QStringLiteral("--lock-tries"), &value) && wholeNumber(value) > 0)
        tries = wholeNumber(value);
    const int lock = QDir(dir).exists() ? waitForLibraryLock(dir + QStringLiteral("/.lock"), tries, 500) : 0;
    RemovalOutcome outcome;
    if (lock == 1 && quitSignalled()) {
        printAndFlush(QStringLiteral("Nothing was removed\nStopped before anything was removed.\n"));
        return stillOpenOutcome().code;
    }
    if (lock == 1) {
        outcome = stillOpenOutcome();
        printAndFlush(outcome.title + QLatin1Char('\n') + outcome.body + QLatin1Char('\n'));
    } else {
        if (lock == 2)
            qWarning().noquote() << QStringLiteral("[remove] cannot open %1/.lock — removing without the "
                                                   "single-instance lock")
                                        .arg(dir);
        outcome = removeDataOf(dir, hasSwitch(line, QStringLiteral("--keep-playlists")));
        printAndFlush(outcome.title + QLatin1Char('\n') + outcome.body + QLatin1Char('\n'));
    }
    if (hasSwitch(line, QStringLiteral("--show-result")))
        showRemovalResult(outcome);
    return outcome.code;
}

} // namespace velmora::oneshot
