// A track list as the compact JSON text albums stores, written straight from the maps: the same
// text QJsonDocument writes, without building a document first (a first look writes thousands).
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace velmora {

// Byte for byte QJsonDocument(QJsonArray::fromVariantList(list)).toJson(Compact); values the
// direct writer does not handle (nested lists, fractions, control characters...) go through Qt.
QString compactTracklistJson(const QVariantList &list);

} // namespace velmora
