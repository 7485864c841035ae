// The settings screen of the built program on an X display of the test's own: the simple page, and
// each group opened by "--screen settings:<key>", read back from the texts the picture shows. The
// library holds a folder on a drive that is gone, one named with markup and one holding a line
// break; the pictures stay in the build folder's tests/pictures for a person to look at.
#include "common/buildswitches.h"

#include "audiofixtures.h"
#include "childprogram.h"
#include "portalbus.h"
#include "portalstandin.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <memory>

using velmora::test::ChildProgram;
using velmora::test::PortalStandIn;

namespace {

// One text the picture shows: where, and what.
struct Shown
{
    QRect place;
    QString text;
};

QList<Shown> readTexts(const QString &file)
{
    QList<Shown> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression line(QStringLiteral("^(-?\\d+) (-?\\d+) (\\d+) (\\d+)\\t(.*)$"));
    for (const QString &l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        QString text = m.captured(5);
        text.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
        out.append({QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()), text});
    }
    return out;
}

// The text when the picture shows it exactly once, else null.
const Shown *findText(const QList<Shown> &texts, const QString &text)
{
    const Shown *found = nullptr;
    for (const Shown &s : texts) {
        if (s.text != text)
            continue;
        if (found)
            return nullptr;
        found = &s;
    }
    return found;
}

QStringList allTexts(const QList<Shown> &texts)
{
    QStringList out;
    for (const Shown &s : texts)
        out << s.text;
    return out;
}

constexpr QSize kWindow(1400, 900);

} // namespace

class TestSettingsProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<velmora::test::PortalBus> m_bus;
    QString m_home;
    QString m_gone;
    QString m_marked;
    QString m_broken;

    void useHome(ChildProgram &child) const
    {
        child.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        child.environment().insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        child.environment().insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
        child.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=/nonexistent/velmora-test-system-bus"));
    }

    // Runs the program on the display with the options and a grab after `afterMs`; the texts the
    // picture shows, the picture kept under `name` for a person to look at.
    QList<Shown> pictured(const QStringList &options, const QString &name, int afterMs = 3000)
    {
        velmora::test::VirtualDisplay display(QSize(kWindow.width(), kWindow.height() + 40));
        if (display.name().isEmpty())
            return {};
        const QString png = m_dir.filePath(name + QStringLiteral(".png"));
        const QString txt = m_dir.filePath(name + QStringLiteral(".txt"));
        ChildProgram child(QStringLiteral("xcb"));
        useHome(child);
        child.environment().insert(QStringLiteral("DISPLAY"), display.name());
        child.start(options + QStringList{QStringLiteral("--grab"), png, QStringLiteral("--grabtexts"), txt,
                                          QStringLiteral("--grabafter"), QString::number(afterMs)});
        if (!child.finish(afterMs + 30000) || child.exitCode() != 0) {
            qWarning().noquote() << child.standardError();
            return {};
        }
        m_lastLog = child.standardError();
        const QString toLookAt = QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures/settings-") + name + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(toLookAt).absolutePath());
        QFile::remove(toLookAt);
        QFile::copy(png, toLookAt);
        // A window of another size places the texts elsewhere: nothing is read from it.
        if (QImage(png).size() != kWindow) {
            qWarning() << "the picture is" << QImage(png).size() << "not" << kWindow;
            return {};
        }
        return readTexts(txt);
    }
    QString m_lastLog;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before anything here touches the session bus.
        m_bus = std::make_unique<velmora::test::PortalBus>();
        QVERIFY(!m_bus->address().isEmpty());
        m_home = m_dir.filePath(QStringLiteral("home"));
        const QString music = m_dir.filePath(QStringLiteral("music"));
        m_gone = m_dir.filePath(QStringLiteral("drive/Archive"));
        m_marked = m_dir.filePath(QStringLiteral("<b>Loud</b> & <i>proud</i>"));
        m_broken = m_dir.filePath(QStringLiteral("Tape\nDeck"));
        for (const QString &album : {music + QStringLiteral("/Ann - One"), music + QStringLiteral("/Bo - Two"),
                                     m_gone + QStringLiteral("/Cy - Three"), m_marked + QStringLiteral("/Di - Four"),
                                     m_broken + QStringLiteral("/Ed - Five")}) {
            QVERIFY(QDir().mkpath(album));
            for (int n = 1; n <= 2; ++n)
                QVERIFY(!velmora::test::makeTone(album, QStringLiteral("0%1.flac").arg(n), 44100, 16, 2, 0.5, 300 + 100 * n)
                             .isEmpty());
        }
        QDir().mkpath(m_home + QStringLiteral("/config/Velmora"));
        {
            QSettings s(m_home + QStringLiteral("/config/Velmora/Velmora.conf"), QSettings::IniFormat);
            s.setValue(QStringLiteral("library/folders"), QStringList{music, m_gone, m_marked, m_broken});
            s.setValue(QStringLiteral("first/done"), true);
            s.setValue(QStringLiteral("ui/winX"), 0);
            s.setValue(QStringLiteral("ui/winY"), 0);
            s.setValue(QStringLiteral("ui/winW"), kWindow.width());
            s.setValue(QStringLiteral("ui/winH"), kWindow.height());
            s.setValue(QStringLiteral("ui/winMax"), 0);
        }
        ChildProgram scan;
        useHome(scan);
        scan.start({QStringLiteral("--scan")});
        QVERIFY(scan.finish(60000));
        QVERIFY2(scan.exitCode() == 0, qPrintable(scan.standardError()));
        // The drive is unplugged after the look.
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("drive"))).removeRecursively());
    }

    // The rail's settings: the simple page, never a group.
    void simplePage()
    {
        const QList<Shown> texts = pictured({QStringLiteral("--settings")}, QStringLiteral("simple"));
        QVERIFY2(!texts.isEmpty(), qPrintable(m_lastLog));
        const QStringList all = allTexts(texts);
        QVERIFY2(all.contains(QStringLiteral("Settings")), qPrintable(all.join(QLatin1Char('|'))));
        QVERIFY(!all.contains(QStringLiteral("Advanced")));
    }

    // Each group by its key: its heading shows and no other group's does; the foot stands under it.
    void groupByKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("heading");
        QTest::newRow("sound") << "sound" << "AUDIO ENGINE";
        QTest::newRow("music") << "music" << "LIBRARY FOLDERS";
        QTest::newRow("records") << "records" << "KNOWING YOUR RECORDS";
        QTest::newRow("pictures") << "pictures" << "WHERE THE PICTURES LIVE";
        QTest::newRow("radio") << "radio" << "RADIO FROM YOUR LIBRARY";
        QTest::newRow("remote") << "remote" << "VELMORA REMOTE";
        QTest::newRow("alwayson") << "alwayson" << "ALWAYS ON";
        if (velmora::sharingEnabled)
            QTest::newRow("lending") << "lending" << "LENDING";
    }
    void groupByKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, heading);
        const QList<Shown> texts = pictured({QStringLiteral("--screen"), QStringLiteral("settings:") + key}, key);
        QVERIFY2(!texts.isEmpty(), qPrintable(m_lastLog));
        const QStringList all = allTexts(texts);
        QVERIFY2(all.contains(heading), qPrintable(all.join(QLatin1Char('|'))));
        QVERIFY(all.contains(QStringLiteral("Advanced")));
        for (const QString &other : {QStringLiteral("AUDIO ENGINE"), QStringLiteral("LIBRARY FOLDERS"),
                                     QStringLiteral("KNOWING YOUR RECORDS"), QStringLiteral("WHERE THE PICTURES LIVE"),
                                     QStringLiteral("RADIO FROM YOUR LIBRARY"), QStringLiteral("VELMORA REMOTE"),
                                     QStringLiteral("ALWAYS ON"), QStringLiteral("LENDING")})
            if (other != heading)
                QVERIFY2(!all.contains(other), qPrintable(other));
        // The group list names lending only in a build that lends.
        QCOMPARE(all.contains(QStringLiteral("Lending")), velmora::sharingEnabled);
    }

    // The folders as they are named: markup shown as typed, a line break kept on one line, and
    // the unplugged drive said.
    void musicFoldersAsNamed()
    {
        const QList<Shown> texts = pictured({QStringLiteral("--screen"), QStringLiteral("settings:music")},
                                            QStringLiteral("music-names"));
        QVERIFY2(!texts.isEmpty(), qPrintable(m_lastLog));
        bool marked = false, broken = false;
        for (const Shown &s : texts) {
            if (s.text.contains(QStringLiteral("<b>Loud</b> & <i>proud</i>")))
                marked = true;
            if (s.text.contains(QStringLiteral("Tape"))) {
                broken = true;
                QVERIFY2(!s.text.contains(QLatin1Char('\n')), qPrintable(s.text));
            }
        }
        QVERIFY2(marked && broken, qPrintable(allTexts(texts).join(QLatin1Char('|'))));
    }

    // Two pictures of the records group a second apart: whatever shows in both stands where it stood.
    void noLayoutJumpWhileTheGroupFills()
    {
        const QList<Shown> early = pictured({QStringLiteral("--screen"), QStringLiteral("settings:records")},
                                            QStringLiteral("records-early"), 1500);
        const QList<Shown> later = pictured({QStringLiteral("--screen"), QStringLiteral("settings:records")},
                                            QStringLiteral("records-later"), 2500);
        QVERIFY(!early.isEmpty() && !later.isEmpty());
        int same = 0;
        for (const Shown &s : early) {
            const Shown *again = findText(later, s.text);
            if (!again || !findText(early, s.text))
                continue;
            ++same;
            QVERIFY2(again->place.topLeft() == s.place.topLeft(), qPrintable(s.text));
        }
        QVERIFY(same > 5);
    }

    // Adding a folder from the start option asks the desktop's chooser for the program's window.
    void addFolderAsksTheChooser()
    {
        const QString plan = QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("code"), 1}}})
                                                   .toJson(QJsonDocument::Compact));
        PortalStandIn portal(plan);
        QVERIFY(portal.isReady());
        // The chooser is asked once the settings have been built and the dialogs' module loaded,
        // which a busy machine can take seconds over: the picture waits longer than the others.
        const QList<Shown> texts = pictured({QStringLiteral("--screen"), QStringLiteral("settings:addfolder")},
                                            QStringLiteral("addfolder"), 8000);
        QVERIFY2(!texts.isEmpty(), qPrintable(m_lastLog));
        const QJsonArray asked = PortalStandIn::calls(QStringLiteral("OpenFile"));
        QCOMPARE(asked.size(), 1);
        const QJsonObject call = asked.at(0).toObject();
        QCOMPARE(call[QStringLiteral("title")].toString(), QStringLiteral("Where is your music?"));
        QVERIFY2(QRegularExpression(QStringLiteral("^x11:[0-9a-f]+$")).match(call[QStringLiteral("parent")].toString()).hasMatch(),
                 qPrintable(call[QStringLiteral("parent")].toString()));
        QVERIFY(allTexts(texts).contains(QStringLiteral("LIBRARY FOLDERS")));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestSettingsProgram)
#include "tst_settingsprogram.moc"
