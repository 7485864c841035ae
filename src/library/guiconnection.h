#pragma once

#include <QString>

// The name under which the window thread opens the library database; every part of the library
// that runs on that thread reads it through this one name.
inline const QString guiConnection = QStringLiteral("velmora");
