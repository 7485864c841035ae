// Asking the publisher what album database is on offer today: the fetch of the signed catalogue with
// its retry and its answers in words, the hour during which a check's answer is remembered, and
// whether the chosen base differs from the database in use. The download object runs these on its
// job thread and turns the endings into its properties.
#pragma once
#include "records/catalogue.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QString>

#include <atomic>

namespace velmora::mb {

// No publisher serves a catalogue yet: an empty address, which behaves as one that cannot be reached.
QString defaultCatalogueAddress();

struct CatalogueFetch
{
    enum Ending {
        Chosen,         // base filled
        Stopped,        // the cancel flag ended it; text "Stopped."
        Failed,         // text explains, the listener may try again
        FailedNoButton, // text explains, trying again cannot help
        NoBaseForShape, // sound catalogue without a base this build reads; see noBaseForShapeText
    };
    Ending ending = Failed;
    QString text;
    CatalogBase base;
    QByteArray body; // the verified catalogue, for the program notice, on Chosen and NoBaseForShape
    qint64 serial = 0;
};

inline constexpr const char *catalogueStageText = "Asking what the album database is today";

// One fetch of the catalogue and its signature, verified under the built-in keys, parsed against the
// remembered serial (raised when this one is newer). Runs on the calling thread with a network
// manager of its own; cancel is read by the transfers and by the pause between the two attempts.
CatalogueFetch fetchCatalogue(const QString &url, int wantSchema, const QString &wantFold,
                              const std::atomic<bool> &cancel, int idleTimeoutMs = 30000);

// The ending text when no base fits this build: a newer program reads it, or nothing published does.
QString noBaseForShapeText(const QString &noticeVersion, const QString &ownVersion);

// Days since the catalogue's "published" day when that is more than 120 days before today; else 0.
int staleCatalogueDays(const QByteArray &catalogue, const QDate &today);

// The key of the hourly memory: address, "#", schema.
QString checkMemoryKey(const QString &url, int wantSchema);
// The base a successful check within the last hour chose for the same key, read from the settings.
bool rememberedCheck(qint64 nowMs, const QString &key, CatalogBase *base);
void rememberCheck(qint64 nowMs, const QString &key, const CatalogBase &base);

// True unless the database at currentPath (empty: none) carries the base's epoch and data version,
// read from its mark or, when the mark cannot be read, from its own stamps.
bool isOnOffer(const CatalogBase &base, const QString &currentPath);

} // namespace velmora::mb
