#include "desktop/sessionservices.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>

namespace velmora::platform {

namespace {

// Holding the descriptor open keeps logind's inhibitor in force; closing it, or the process
// ending, gives it back. GUI thread only.
QDBusUnixFileDescriptor &heldInhibitor()
{
    static QDBusUnixFileDescriptor held;
    return held;
}

// A notification service may read the body as markup; these three make every text show as it is.
QString markupEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The path as one quoted argument of a desktop entry's Exec key. The quoting rule puts a backslash
// before ", `, $ and \ and doubles %; the key's value is a string, whose own rule is undone before
// the arguments are split, so every backslash of the quoted form is written twice.
QString execArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart");
}

} // namespace

void notify(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Velmora") << quint32(0) << QStringLiteral("velmora") << title << markupEscaped(body)
         << QStringList() << QVariantMap() << qint32(12000);
    // The reply (the notification's id) is of no use, and a hung service must not hold the window
    // for the bus's time-out: the call goes out and nothing waits. Without a service the bus
    // answers with an error that nobody reads.
    bus.send(call);
}

bool setSleepInhibitor(bool on)
{
    QDBusUnixFileDescriptor &held = heldInhibitor();
    if (held.isValid() == on)
        return on;
    if (!on) {
        held = QDBusUnixFileDescriptor();
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Velmora")
         << QStringLiteral("Keeping your library reachable while devices are set up") << QStringLiteral("block");
    // The window waits for this answer, so not for the bus's 25 s: a descriptor that comes later
    // is dropped with its reply, which gives the inhibitor back at once.
    const QDBusMessage reply = bus.call(call, QDBus::Block, inhibitorWaitMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        if (fd.isValid())
            held = fd;
    }
    return held.isValid();
}

bool autostartEnabled()
{
    return true;
}

QString autostartEntryPath()
{
    return autostartFolder() + QStringLiteral("/velmora.desktop");
}

void setAutostart(bool on, const QString &programPath)
{
    const QString folder = autostartFolder();
    const QString path = autostartEntryPath();
    if (!on) {
        QFile::remove(path);
        return;
    }
    if (holdsControlCharacter(programPath)) {
        // No quoting carries a line feed through the entry's one line.
        qWarning().noquote() << QStringLiteral("[autostart] η διαδρομή του προγράμματος έχει χαρακτήρα ελέγχου (%1) — "
                                               "το Velmora ΔΕΝ θα ξεκινά μόνο του")
                                    .arg(programPath);
        return;
    }
    if (!QDir().mkpath(folder)) {
        qWarning().noquote()
            << QStringLiteral("[autostart] δεν φτιάχνεται ο φάκελος %1 — το Velmora ΔΕΝ θα ξεκινά μόνο του").arg(folder);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << QStringLiteral("[autostart] δεν γράφεται το %1 (%2) — το Velmora ΔΕΝ θα ξεκινά μόνο του")
                                    .arg(path, file.errorString());
        return;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velmora\n"
                                         "Comment=Keep lending and the remote available while the computer is on\n")
                          + QStringLiteral("Exec=") + execArgument(programPath) + QStringLiteral(" --hidden\n")
                          + QStringLiteral("Icon=velmora\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    file.close();
}

bool startRestartHelper(qint64 pid, const QString &programPath, const QStringList &arguments)
{
    // "$@" hands every argument on as it is, blanks, quotes and empty ones included.
    const QString script = QStringLiteral("i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 1500 ]; do sleep 0.2; "
                                          "i=$((i+1)); done; shift; exec \"$@\"");
    QStringList shellArguments{QStringLiteral("-c"), script, QStringLiteral("velmora-restart"), QString::number(pid),
                               programPath};
    shellArguments += arguments;
    return QProcess::startDetached(QStringLiteral("/bin/sh"), shellArguments);
}

} // namespace velmora::platform
