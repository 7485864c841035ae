/*
 * Runs the built program in a home of the test's own and pairs a test phone with it. ProgramHome
 * turns one folder into environment variables and a settings file, which child programs then
 * share. PairedProgram puts the steps in order: settings first, then the program, then a wait for
 * its pairing file, and last the phone, which needs the code from that file.
 */
#include "programhome.h"

#include "childprogram.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <QtTest/QTest>

#include <csignal>

namespace velmora::test {

// Both callers here run this before start(), so the child begins with these values.
void ProgramHome::use(ChildProgram &child) const
{
    child.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/config"));
    child.environment().insert(QStringLiteral("XDG_DATA_HOME"), m_folder + QStringLiteral("/data"));
    child.environment().insert(QStringLiteral("XDG_CACHE_HOME"), m_folder + QStringLiteral("/cache"));
    // No Avahi here: the announcement says so and the port opens all the same.
    child.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent/velmora-test-system-bus"));
    // Inserted last, so a variable set by the test replaces one from above: its own XDG_CACHE_HOME
    // wins over the cache folder.
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it)
        child.environment().insert(it.key(), it.value());
}

// Lies below the XDG_CONFIG_HOME that use() sets; the two paths have to change together. A home in
// /tmp/a gives /tmp/a/config/Velmora/Velmora.conf.
QString ProgramHome::settingsFile() const
{
    return m_folder + QStringLiteral("/config/Velmora/Velmora.conf");
}

void ProgramHome::writeSettings(const QString &music, int port, const QVariantMap &extra) const
{
    QDir().mkpath(m_folder + QStringLiteral("/config/Velmora"));
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.setValue(QStringLiteral("library/folders"), QStringList{music});
    s.setValue(QStringLiteral("first/done"), true);
    s.setValue(QStringLiteral("remote/port"), port);
    // The extra values come last and can replace the three above, for instance another
    // "remote/port". QSettings writes the file when s is destroyed at the end.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.setValue(it.key(), it.value());
}

// A key that is not in the file gives an invalid QVariant.
QVariant ProgramHome::setting(const QString &key) const
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key);
}

// The exit code is looked at only once the program has ended, within 60 s.
bool ProgramHome::scan() const
{
    ChildProgram scan;
    use(scan);
    scan.start({QStringLiteral("--scan")});
    if (!scan.finish(60000)) {
        qWarning() << "the scan did not end";
        return false;
    }
    if (scan.exitCode() != 0) {
        qWarning().noquote() << "the scan failed:" << scan.standardError();
        return false;
    }
    return true;
}

bool stopProgram(ChildProgram &child)
{
    child.sendSignal(SIGTERM);
    return child.finish(30000);
}

// Text that is only half written does not parse and gives an empty object too, so a caller can
// poll the file until it is complete.
QJsonObject readJsonObject(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Appends the pairing step to the fixed opening ones because the code is known only at run time.
// It is read as a string; a "pin" stored as a number would become empty.
PhoneEvents pairWithProgram(int port, const QString &phoneState, const QJsonObject &pairing, const QString &pinCert)
{
    QJsonArray pair = parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"}])");
    pair.append(QJsonObject{{"do", "pair"}, {"pin", pairing.value("pin").toString()}});
    pair.append(QJsonObject{{"do", "close"}});
    return runPhone(port, phoneState, pair, pinCert);
}

bool PairedProgram::start(const QString &folder, const QVariantMap &extra)
{
    home.setFolder(folder + QStringLiteral("/home"));
    port = freeLoopbackPort();
    if (port <= 0 || !QDir().mkpath(folder + QStringLiteral("/music")))
        return false;
    home.writeSettings(folder + QStringLiteral("/music"), port, extra);
    const QString file = folder + QStringLiteral("/pairing.json");
    home.use(child);
    child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), file});
    QElapsedTimer clock;
    clock.start();
    // The file is read before the clock is checked, about every 50 ms for up to 30 s. qWait keeps
    // this process's events running meanwhile.
    while ((pairing = readJsonObject(file)).isEmpty() && clock.elapsed() < 30000)
        QTest::qWait(50);
    if (pairing.isEmpty()) {
        qWarning().noquote() << "the program opened no pairing window:" << child.standardError();
        return false;
    }
    phoneState = folder + QStringLiteral("/phone.json");
    // certFp() reads the pairing object filled just above. If the phone received nothing, value(0)
    // is an empty entry and the answer is an empty string, which counts as not paired.
    const QString answer = pairWithProgram(port, phoneState, pairing, certFp()).received().value(0).value("t").toString();
    if (answer != QLatin1String("paired")) {
        qWarning().noquote() << "the phone did not pair:" << answer << child.standardError();
        return false;
    }
    return true;
}

} // namespace velmora::test
