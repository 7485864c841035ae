// The publisher's notice of the newest program release, carried inside the album-database catalogue
// under a platform word: its version, day, page and the version below which a running copy counts
// as insecure. One reader serves the catalogue and the notice kept in the settings.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::mb {

struct AppNotice
{
    bool ok = false; // the notice for this platform is sound
    QString version;
    QString date;
    QString page; // the address in its normalised text form
    QString insecure_below;
    QString published; // the catalogue's day, kept even when the rest is not sound
};

// "linux": the word this build's notice is filed under.
QString noticePlatform();
// The host a notice's page must be on.
QString publisherWebHost();

AppNotice parseAppNotice(const QByteArray &catalogue, const QString &platform);

} // namespace velmora::mb
