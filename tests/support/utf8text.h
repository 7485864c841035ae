// Conversions between the fold's std::string UTF-8 and Qt's texts, for the fold's tests.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>
#include <vector>

namespace velmora::test {

inline std::string bytes(const QByteArray &in)
{
    return std::string(in.constData(), size_t(in.size()));
}

inline QString text(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

inline QStringList texts(const std::vector<std::string> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << text(s);
    return out;
}

} // namespace velmora::test
