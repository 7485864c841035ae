// The size and age words that the lending screens show beside each share and device.
#pragma once
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace velmora::sharewords {

// "0 B", "1023 B", "1.5 KB", "10 KB", "100 GB", "1024 TB": binary units up to TB, one decimal
// below ten of a unit, the C locale's point. A negative count (an unreadable sum) stays in bytes.
QString humanBytes(qint64 bytes);

// How long ago a device was last seen, from the age in seconds: "μόλις τώρα" up to 89 s (a
// clock that runs behind gives a negative age, said the same way), then minutes, hours, days.
QString ageText(qint64 ageSeconds);

} // namespace velmora::sharewords
