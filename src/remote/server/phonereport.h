// What a phone that plays tells the computer in its "ps" report, read field by field into the
// state the server keeps and the window shows. Pure: no state, any thread.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora {

// The text with every "<" and ">" taken out, nothing else changed.
QString withoutMarkup(const QString &text);

// The kept state of one report: each field of its JSON type or its default, the texts the window
// shows without markup, and "device" (the session's device name) added.
QVariantMap phoneStateFrom(const QJsonObject &report, const QString &device);

} // namespace velmora
