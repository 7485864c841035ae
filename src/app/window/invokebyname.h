#pragma once
#include <QtCore/QVariant>

class QObject;

namespace velmora {

// Calls a method of any object by name and argument count, converting each argument to the
// parameter's type: the same call reaches a C++ object and a QML object that stands in for it.
// False when the object has no such method or an argument does not convert.
bool invokeByName(QObject *target, const char *method, const QVariantList &args, QVariant *result = nullptr);

} // namespace velmora
