/*
 * Sets up a false sound system around a test: an ALSA configuration that leads to a test plugin,
 * sysfs and procfs trees under a temporary root, a replaceable pactl, a private D-Bus session bus
 * and a capture of Qt's log. PCM definitions are collected first and take effect when install()
 * writes them out. Much of this works through environment variables of the process, so it reaches
 * everything that runs in it. FakeCards answers card questions from a list instead.
 */
#include "alsafixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <signal.h>

namespace velmora::test {

namespace {

const char kPluginPath[] = VELMORA_BINARY_DIR "/testplugins/libasound_module_pcm_velmoratest.so";

// Creates missing parent folders, so callers can name a deep path straight away.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Guards captures and the lines of each capture, since Qt may call the handler from any thread.
QMutex captureMutex;
QList<QStringList *> captures; // every LogCapture alive, innermost last
QtMessageHandler chained = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&captureMutex);
        for (QStringList *lines : std::as_const(captures))
            lines->append(message);
    }
    // Called after the lock is released: a handler that logs again would come back to
    // captureHandler and wait for a mutex its own thread holds.
    if (chained)
        chained(type, context, message);
}

} // namespace

AlsaFixture::AlsaFixture() = default;

void AlsaFixture::definePcm(const QString &nameAndBody)
{
    // Only remembered here. A definition added after install() needs another install() to be seen.
    m_definitions.append(QStringLiteral("pcm.") + nameAndBody);
}

void AlsaFixture::defineCard(const QString &pcmName, const QString &settings)
{
    // "default" replaces the definition alsa.conf already has.
    const QString defined = pcmName == QLatin1String("default") ? QStringLiteral("!default") : pcmName;
    // The plugin is given two files per PCM, and openCount() later reads the ".opens" one.
    definePcm(QStringLiteral("%1 { type velmoratest file \"%2\" open_log \"%3\" %4 }")
                  .arg(defined, file(pcmName + QStringLiteral(".raw")),
                       file(pcmName + QStringLiteral(".opens")), settings));
}

bool AlsaFixture::install()
{
    // "hw:C,D" and "plughw:C,D" lead to the test's own PCM velmora_cardC_devD, which may be
    // missing (no such device).
    QString text = QStringLiteral(
                       "pcm_type.velmoratest { lib \"%1\" }\n"
                       "pcm.!hw {\n"
                       "  @args [ CARD DEV SUBDEV ]\n"
                       "  @args.CARD { type string default \"0\" }\n"
                       "  @args.DEV { type integer default 0 }\n"
                       "  @args.SUBDEV { type integer default -1 }\n"
                       "  type empty\n"
                       "  slave.pcm { @func concat strings [ \"velmora_card\" $CARD \"_dev\" $DEV ] }\n"
                       "}\n"
                       "pcm.!plughw {\n"
                       "  @args [ CARD DEV SUBDEV ]\n"
                       "  @args.CARD { type string default \"0\" }\n"
                       "  @args.DEV { type integer default 0 }\n"
                       "  @args.SUBDEV { type integer default -1 }\n"
                       "  type plug\n"
                       "  slave.pcm { @func concat strings [ \"hw:\" $CARD \",\" $DEV ] }\n"
                       "}\n")
                       .arg(QString::fromUtf8(kPluginPath));
    text += m_definitions.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // A new file name each time, so a repeated install() also changes ALSA_CONFIG_PATH.
    const QString confPath = file(QStringLiteral("alsa-%1.conf").arg(++m_generation));
    if (!writeFile(confPath, text.toUtf8()))
        return false;
    // The system's file comes first, so that the "!" definitions in ours replace its hw and
    // plughw.
    qputenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + confPath).toUtf8());
    // False when the plugin hasn't been built, as every PCM defined here would then fail to open.
    return QFile::exists(QString::fromUtf8(kPluginPath));
}

QByteArray AlsaFixture::readFile(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int AlsaFixture::openCount(const QString &pcmName) const
{
    return int(readFile(pcmName + QStringLiteral(".opens")).count("open\n"));
}

void AlsaFixture::makeUsbCard(int card, const QString &port, const QString &vendor,
                              const QString &product, const QString &serial)
{
    // Follows the kernel's layout: the card's "device" link leads to the interface folder, and the
    // vendor, product and serial files lie one level above it, in the device's folder.
    const QString device = path() + QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + port;
    const QString interface = device + QLatin1Char('/') + port + QStringLiteral(":1.0");
    QDir().mkpath(interface);
    writeFile(device + QStringLiteral("/idVendor"), vendor.toUtf8() + '\n');
    writeFile(device + QStringLiteral("/idProduct"), product.toUtf8() + '\n');
    // A device without a serial number has no such file, which is not the same as an empty one.
    if (!serial.isEmpty())
        writeFile(device + QStringLiteral("/serial"), serial.toUtf8() + '\n');
    const QString cardDir = path() + QStringLiteral("/sys/class/sound/card%1").arg(card);
    QDir().mkpath(cardDir);
    QFile::link(interface, cardDir + QStringLiteral("/device"));
}

void AlsaFixture::makePciCard(int card)
{
    // Card 3 becomes 0000:00:1f.3. No idVendor or idProduct is written, so nothing on this path
    // looks like USB.
    const QString device = path() + QStringLiteral("/sys/devices/pci0000:00/0000:00:1f.%1").arg(card);
    QDir().mkpath(device);
    const QString cardDir = path() + QStringLiteral("/sys/class/sound/card%1").arg(card);
    QDir().mkpath(cardDir);
    QFile::link(device, cardDir + QStringLiteral("/device"));
}

void AlsaFixture::makeStatus(int card, int device, const QByteArray &status)
{
    writeFile(path() + QStringLiteral("/proc/asound/card%1/pcm%2p/sub0/status").arg(card).arg(device),
              status);
}

void AlsaFixture::makeComm(qint64 pid, const QByteArray &comm)
{
    writeFile(path() + QStringLiteral("/proc/%1/comm").arg(pid), comm);
}

void AlsaFixture::installPactl(const QString &script)
{
    const QString bin = file(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString program = bin + QStringLiteral("/pactl");
    writeFile(program, ("#!/bin/sh\n" + script + "\n").toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    // The script's folder comes first and hides a real pactl, while the system folders stay for
    // the tools the script calls.
    qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toUtf8());
}

void AlsaFixture::hidePactl()
{
    const QString bin = file(QStringLiteral("empty-bin"));
    QDir().mkpath(bin);
    // Nothing at all is found by name after this, so a SessionBus, which starts dbus-daemon by
    // name, has to be made earlier.
    qputenv("PATH", bin.toUtf8());
}

// The pointer leads into m_cards and holds only until that list changes.
const FakeCard *FakeCards::find(int card) const
{
    for (const FakeCard &c : m_cards) {
        if (c.index == card)
            return &c;
    }
    return nullptr;
}

QList<int> FakeCards::cardIndexes()
{
    QList<int> indexes;
    for (const FakeCard &c : m_cards)
        indexes.append(c.index);
    return indexes;
}

int FakeCards::indexOfId(const QString &cardId)
{
    for (const FakeCard &c : m_cards) {
        // An empty id never matches, or a card without an id would answer for it.
        if (!c.id.isEmpty() && c.id == cardId)
            return c.index;
    }
    return -19; // -ENODEV, as ALSA answers
}

QString FakeCards::cardName(int card)
{
    const FakeCard *c = find(card);
    return c ? c->name : QString();
}

QString FakeCards::cardIdText(int card)
{
    const FakeCard *c = find(card);
    // pcms is tested for having a value, not for having entries: a card with an empty device list
    // still tells its id, one without a list gives an empty text.
    return c && c->pcms ? c->id : QString();
}

std::optional<QList<AlsaPcmEntry>> FakeCards::playbackDevices(int card)
{
    const FakeCard *c = find(card);
    // No value for an unknown card or one without a list, which callers can tell apart from a card
    // with no playback devices.
    return c ? c->pcms : std::nullopt;
}

QMap<QString, bool> FakeCards::jackStates(int card)
{
    const FakeCard *c = find(card);
    return c ? c->jacks : QMap<QString, bool>();
}

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureMutex);
    // Only the first capture installs the handler. Installing it again would make it its own
    // chained handler and call itself without end.
    if (captures.isEmpty())
        chained = qInstallMessageHandler(captureHandler);
    captures.append(&m_lines);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&captureMutex);
    // Taken out by address, so captures may end in any order; the last one to go puts the earlier
    // handler back.
    captures.removeOne(&m_lines);
    if (captures.isEmpty()) {
        qInstallMessageHandler(chained);
        chained = nullptr;
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return m_lines;
}

QStringList LogCapture::matching(const QString &fragment) const
{
    // lines() returns a copy made under the lock, so filtering doesn't hold up threads that are
    // logging.
    return lines().filter(fragment);
}

SessionBus::SessionBus()
{
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QProcess daemon;
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --fork the started process ends once the bus is up, which is what waitForFinished()
    // waits for. The bus itself lives on, so its pid is asked for in order to stop it later.
    daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--fork"),
                         QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    daemon.start();
    if (!daemon.waitForFinished(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        daemon.kill();
        return;
    }
    const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
    // Two lines are expected, the address and then the pid; with fewer, there would be no way to
    // stop the daemon.
    if (daemon.exitCode() != 0 || lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon failed: ")
            + QString::fromUtf8(daemon.readAllStandardError());
        return;
    }
    m_address = QString::fromUtf8(lines.at(0).trimmed());
    m_pid = lines.at(1).trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

SessionBus::~SessionBus()
{
    // m_pid is set only after a successful start; kill() with 0 would signal the test's own
    // process group.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
    // An unset variable reads as empty, so it is removed again instead of being left behind as an
    // empty address.
    if (m_previousAddress.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
}

// Accepts the music followed by at most 65536 zero bytes, which is how a last period is filled up:
// 1000 bytes of music and 24 zeros pass. *why is written only on failure.
bool startsWithThenSilence(const QByteArray &written, const QByteArray &music, QString *why)
{
    if (written.size() < music.size()) {
        *why = QStringLiteral("%1 bytes written, %2 expected").arg(written.size()).arg(music.size());
        return false;
    }
    if (!written.startsWith(music)) {
        // The result is already known here; the loop only finds the position for the message.
        for (qsizetype i = 0; i < music.size(); ++i) {
            if (written[i] != music[i]) {
                *why = QStringLiteral("first difference at byte %1 of %2").arg(i).arg(music.size());
                break;
            }
        }
        return false;
    }
    const QByteArray tail = written.mid(music.size());
    if (tail.count('\0') != tail.size() || tail.size() > 65536) {
        *why = QStringLiteral("%1 bytes after the music are not padding").arg(tail.size());
        return false;
    }
    return true;
}

} // namespace velmora::test
