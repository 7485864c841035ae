// A part not in this build says what it does not do once per process, not at every call.
#pragma once
#include <QtCore/QDebug>
#include <QtCore/QString>

#include <atomic>

namespace velmora {

inline void sayOnce(std::atomic<bool> &said, const char *line)
{
    if (!said.exchange(true))
        qInfo().noquote() << QString::fromUtf8(line);
}

} // namespace velmora
