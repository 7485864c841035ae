// The pairing links over any bytes: the endpoint and host-name checks on the input as text, and
// the two link builders with fields cut from it. A link that is built reads back to its fields.
#include "remote/pairinglinks.h"
#include "fuzzsupport.h"

#include <QtCore/QList>

using namespace velmora;

namespace {

QByteArray unBase64(QStringView text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString unPercent(QStringView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

// The link's "a" values, "k" and the fragment's "s", as a phone reads them.
void readBack(const QString &link, const QStringList &endpoints, const QByteArray &key, const QByteArray &secret)
{
    const qsizetype question = link.indexOf(u'?');
    const qsizetype hash = link.indexOf(u'#');
    if (!link.startsWith(QLatin1String("https://")) || question < 0 || hash < question)
        __builtin_trap();
    QStringList a;
    QByteArray k;
    for (QStringView item : QStringView(link).mid(question + 1, hash - question - 1).split(u'&')) {
        if (item.startsWith(u"a="))
            a << unPercent(item.mid(2));
        else if (item.startsWith(u"k="))
            k = unBase64(item.mid(2));
    }
    QStringList expected;
    for (const QString &e : endpoints) {
        if (!e.isEmpty() && expected.size() < 3)
            expected << e;
    }
    if (a != expected || k != key || !QStringView(link).mid(hash + 1).startsWith(u"s=")
        || unBase64(QStringView(link).mid(hash + 3)) != secret)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    parseHostPort(text);
    isPublicHostName(text);

    // Fields split at NUL: four endpoints, then key, certificate digest, secret, meeting point and
    // the carrier's digest as raw bytes.
    const QList<QByteArray> parts = bytes.split('\0');
    QStringList endpoints;
    for (int i = 0; i < 4; ++i)
        endpoints << QString::fromUtf8(parts.value(i));
    const QByteArray key = parts.value(4);
    const QByteArray certFp = parts.value(5);
    const QByteArray secret = parts.value(6);
    const QString meeting = QString::fromUtf8(parts.value(7));
    const QByteArray carrier = parts.value(8);

    const QString pairing = pairingPayloadUrl(endpoints, key, certFp, secret);
    if (pairing.isEmpty() != (key.isEmpty() || secret.isEmpty()))
        __builtin_trap();
    if (!pairing.isEmpty())
        readBack(pairing, endpoints, key, secret);
    const QString invite = inviteLinkUrl(endpoints, key, certFp, secret, meeting, carrier);
    if (invite.isEmpty() != (key.isEmpty() || certFp.isEmpty() || secret.isEmpty()))
        __builtin_trap();
    if (!invite.isEmpty())
        readBack(invite, endpoints, key, secret);
    return 0;
}
