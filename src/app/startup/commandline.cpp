#include "commandline.h"

#include "app/startup/selftest.h"

namespace velmora {

const QStringList &plainSwitchNames()
{
    static const QStringList names = {
        QStringLiteral("--version"),     QStringLiteral("-v"),
        QStringLiteral("--no-remote"),   QStringLiteral("--hidden"),
        QStringLiteral("--remove-data"), QStringLiteral("--keep-playlists"),
        QStringLiteral("--show-result"), QStringLiteral("--help"),
        QStringLiteral("-h"),
    };
    return names;
}

QStringList unknownStartOptions(const QStringList &arguments)
{
    // What the window's start reads in a developer build; self-test modes end before it.
    static const QStringList startOptions = {
        QStringLiteral("--remote"),       QStringLiteral("--settings"),     QStringLiteral("--linkpoptest"),
        QStringLiteral("--search"),       QStringLiteral("--artist"),       QStringLiteral("--nowplaying"),
        QStringLiteral("--page"),         QStringLiteral("--screen"),       QStringLiteral("--radiofrom"),
        QStringLiteral("--play"),         QStringLiteral("--versions"),     QStringLiteral("--which"),
        QStringLiteral("--lightbox"),     QStringLiteral("--tagedit"),      QStringLiteral("--firstfolder"),
        QStringLiteral("--grab"),         QStringLiteral("--grabtexts"),    QStringLiteral("--grabafter"),
        QStringLiteral("--compare"),      QStringLiteral("--blind"),        QStringLiteral("--box"),
        QStringLiteral("--work"),         QStringLiteral("--workcompare"),  QStringLiteral("--report-endpoint"),
        QStringLiteral("--report-ca"),    QStringLiteral("--invite-file"),  QStringLiteral("--pairing-file"),
        QStringLiteral("--lend"),         QStringLiteral("--lock-tries"),
    };
    QStringList unknown;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (!arg.startsWith(QLatin1String("--")) || arg.size() < 3 || plainSwitchNames().contains(arg))
            continue;
        if (developerSwitches && startOptions.contains(arg) && (lendingBuilt || arg != QLatin1String("--linkpoptest")))
            continue;
        // A self-test mode ends the program before the window; one this build lacks is said there.
        if (developerSwitches && selftest::knownModes().contains(arg))
            continue;
        unknown << arg;
    }
    return unknown;
}

QStringList plainSwitches(const QStringList &arguments)
{
    return developerSwitches ? arguments : cutToPlainSwitches(arguments);
}

QStringList cutToPlainSwitches(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {};
    const QStringList &names = plainSwitchNames();
    QStringList kept;
    kept.reserve(arguments.size());
    kept.append(arguments.first());
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (names.contains(arguments.at(i)))
            kept.append(arguments.at(i));
    }
    return kept;
}

bool hasSwitch(const QStringList &line, const QString &name)
{
    return line.contains(name);
}

bool switchValue(const QStringList &line, const QString &name, QString *value)
{
    const qsizetype at = line.indexOf(name);
    if (at < 0 || at + 1 >= line.size())
        return false;
    *value = line.at(at + 1);
    return true;
}

int wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace velmora
