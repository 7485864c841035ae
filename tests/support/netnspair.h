// Two network namespaces of the test's own, "home" and "point", joined by a veth pair, each with
// its loopback up and the addresses the test gives. The test's thread may enter either (what it
// starts or opens afterwards lives there) and comes back to its own at the end. Needs root and a
// kernel that allows namespaces; isValid() says whether they could be made.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

class NetnsPair
{
public:
    // Addresses with their prefix ("100.128.0.1/24"), on the home side and on the point side.
    NetnsPair(const QString &tag, const QStringList &homeAddresses, const QStringList &pointAddresses);
    ~NetnsPair();
    NetnsPair(const NetnsPair &) = delete;
    NetnsPair &operator=(const NetnsPair &) = delete;

    bool isValid() const { return m_ok; }
    QString homeName() const { return m_home; }
    QString pointName() const { return m_point; }
    bool enterHome() { return enter(m_home); }
    bool enterPoint() { return enter(m_point); }
    bool dropHomeAddress(const QString &address);

    static QString skipReason()
    {
        return QStringLiteral("network namespaces cannot be made here (ip netns needs root and a kernel that allows them)");
    }

private:
    bool enter(const QString &name);
    static bool ip(const QStringList &arguments);

    QString m_home, m_point;
    bool m_ok = false;
    int m_return = -1; // the test thread's own namespace, once it left it
};

} // namespace velmora::test
