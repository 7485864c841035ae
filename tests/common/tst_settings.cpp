/*
 * Checks where settings are stored, that values written through one Settings object are seen by
 * others, and how the version text is built. The slots share one configuration folder and run in
 * the order declared: the first needs the folder to be absent, so it has to stay ahead of the slot
 * that stores values. The case without XDG_CONFIG_HOME is answered by a child process from a
 * static initialiser.
 */
#include "common/settings.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

// QSettings works out its folders once per process, so the case without XDG_CONFIG_HOME runs
// in a child copy of this program that prints settingsDir() before main and leaves.
const bool childAnswered = [] {
    // Unset in a normal run, so the tests go ahead; the child started below has it set.
    if (!qEnvironmentVariableIsSet("VELMORA_PRINT_SETTINGS_DIR"))
        return false;
    std::fputs(settingsDir().toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    // _Exit skips static destructors and may leave stdio buffers unwritten, hence the fflush
    // before it.
    std::_Exit(0);
}();

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsDirUnderXdgConfigHome();
    void settingsDirWithoutXdgConfigHome();
    void valuesReachTheOneFile();
    void versionText();
};

void TestSettings::settingsDirUnderXdgConfigHome()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    const QString expected = config + QStringLiteral("/Velmora");
    QVERIFY(!QFileInfo::exists(expected));

    QCOMPARE(settingsDir(), expected);
    QCOMPARE(settingsDir(), expected);
    QVERIFY2(!QFileInfo::exists(expected), "settingsDir must not create the folder");

    {
        // The inner scope destroys this object before the file is checked, since QSettings may
        // hold changes back until then.
        Settings s;
        s.setValue(QStringLiteral("first/done"), true);
    }
    QVERIFY(QFileInfo(expected + QStringLiteral("/Velmora.conf")).isFile());
    QCOMPARE(settingsDir(), expected);
}

void TestSettings::settingsDirWithoutXdgConfigHome()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("VELMORA_PRINT_SETTINGS_DIR"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The child's fputs adds no newline, so the output is the bare path and can be compared whole.
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
             home.path() + QStringLiteral("/.config/Velmora"));
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.config")));
}

void TestSettings::valuesReachTheOneFile()
{
    {
        Settings s;
        QCOMPARE(s.format(), QSettings::NativeFormat);
        QCOMPARE(s.scope(), QSettings::UserScope);
        QCOMPARE(s.fileName(), settingsDir() + QStringLiteral("/Velmora.conf"));
        QVERIFY(!s.value(QStringLiteral("remote/port")).isValid());
        QCOMPARE(s.value(QStringLiteral("remote/port"), 4443).toInt(), 4443);
        s.setValue(QStringLiteral("remote/port"), 5000);
        // The colon and comma in this key must survive being written and read back.
        s.setValue(QStringLiteral("audio/caps_hw:1,0"), QStringLiteral("k=1"));
    }
    {
        // A second object, and a plain QSettings for the same names, see the same values.
        Settings s;
        QCOMPARE(s.value(QStringLiteral("remote/port")).toInt(), 5000);
        QCOMPARE(s.value(QStringLiteral("audio/caps_hw:1,0")).toString(), QStringLiteral("k=1"));
        const QSettings plain(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
        QCOMPARE(plain.value(QStringLiteral("remote/port")).toInt(), 5000);
        s.remove(QStringLiteral("remote/port"));
    }
    Settings s;
    QVERIFY(!s.contains(QStringLiteral("remote/port")));
    QVERIFY(s.contains(QStringLiteral("audio/caps_hw:1,0")));
}

void TestSettings::versionText()
{
    // The namespace is spelled out because the slot of the same name hides the function here. The
    // length checked next is 5 for the release, 1 space, 2 brackets and 8 for the build id: 16.
    QCOMPARE(velmora::versionText(), QStringLiteral("0.9.6 (1f8aefda)"));
    QCOMPARE(velmora::versionText().size(), 16);
    QCOMPARE(QLatin1String(releaseVersion), QLatin1String("0.9.6"));
    QCOMPARE(QLatin1String(buildId), QLatin1String("1f8aefda"));
}

VELMORA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
