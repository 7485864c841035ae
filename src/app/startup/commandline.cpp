#include "commandline.h"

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
