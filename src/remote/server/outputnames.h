// The names under which phones that play are offered as outputs: a phone's own label or device
// name, made unique across the list so that two phones of the same name can be told apart. Pure.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// The label when not empty, else the device name when not empty, else "Remote".
QString outputNameOf(const QString &label, const QString &deviceName);

struct OutputNameSource
{
    QString name;       // from outputNameOf
    QString deviceName; // the session's device name
};

// The names in the same order. A name seen before (case aside) gets the device name in
// parentheses when it does not already hold it, else its count among the same names.
QStringList uniqueOutputNames(const QList<OutputNameSource> &outputs);

} // namespace velmora
