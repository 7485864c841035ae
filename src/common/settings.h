#pragma once
#include <QtCore/QSettings>
#include <QtCore/QString>

namespace velmora {

// Every setting goes through this class so that all of them land in one file: native format,
// user scope, organisation and application "Velmora". Create one on the stack where needed.
class Settings : public QSettings
{
public:
    Settings();
    ~Settings() override;
};

// The folder that holds the settings file (no trailing slash); computed afresh, never created.
QString settingsDir();

// The bare release version and build identifier, and the version text made of both.
inline constexpr const char releaseVersion[] = "0.9.6";
inline constexpr const char buildId[] = "1f8aefda";
QString versionText();

} // namespace velmora
