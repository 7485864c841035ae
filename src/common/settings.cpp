/*
 * Opens the per-user settings store and derives its folder and the version text from fixed names;
 * settingsDir has to name the same store as the constructor.
 */
#include "settings.h"

#include <QtCore/QFileInfo>

namespace velmora {

Settings::Settings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmora"),
                QStringLiteral("Velmora"), nullptr)
{
}

Settings::~Settings() = default;

QString settingsDir()
{
    const QSettings probe(QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    return QFileInfo(probe.fileName()).absolutePath();
}

QString versionText()
{
    // Gives "0.9.6 (1f8aefda)".
    return QStringLiteral("%1 (%2)").arg(QLatin1String(releaseVersion), QLatin1String(buildId));
}

} // namespace velmora
