// The parts of a phone's commands that need neither a socket nor the server: the seek clamp and
// the rows of the device list. Pure functions, safe on any thread.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace velmora::commandrules {

// The largest position a phone may ask for, before the engine narrows it further.
inline constexpr double seekCeilingMs = 9e15;

// "ms" as the engine gets it: a non-number, a negative value or NaN is 0, anything above the
// ceiling is the ceiling.
qint64 seekMs(const QJsonValue &ms);

// An integer argument of a command: a missing one is the fallback, a whole number is itself
// (beyond the range of int, the nearest end of it); false for any other value (a text, a
// fraction, a boolean, null), *out then untouched.
bool intArgument(const QJsonObject &args, const char *key, int fallback, int *out);

// The outputs a phone may choose: first the other devices' outputs (remoteOutputs, each with "id"
// and "name"; the asker's own left out), then the engine's devices (only the "primary" ones
// unless showAll).
QJsonArray deviceRows(const QVariantList &remoteOutputs, const QString &askerDeviceId, bool showAll,
                      const QVariantList &engineDevices);

} // namespace velmora::commandrules
