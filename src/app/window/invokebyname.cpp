#include "invokebyname.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QObject>

#include <array>

namespace velmora {

namespace {

// A script function's optional trailing parameters take undefined when not given.
bool paddable(const QMetaMethod &mm, qsizetype given)
{
    if (mm.parameterCount() <= given)
        return false;
    for (int a = int(given); a < mm.parameterCount(); ++a)
        if (mm.parameterMetaType(a).id() != QMetaType::QVariant)
            return false;
    return true;
}

} // namespace

bool invokeByName(QObject *target, const char *method, const QVariantList &given, QVariant *result)
{
    if (!target || given.size() > 10)
        return false;
    const QMetaObject *meta = target->metaObject();
    const QByteArray name(method);
    // An exact count first; then a script function with optional parameters left off.
    for (int pass = 0; pass < 2; ++pass) {
        for (int m = meta->methodCount() - 1; m >= 0; --m) {
            const QMetaMethod mm = meta->method(m);
            if (mm.name() != name)
                continue;
            if (pass == 0 ? mm.parameterCount() != given.size() : !paddable(mm, given.size()))
                continue;
            QVariantList args = given;
            while (args.size() < mm.parameterCount())
                args.append(QVariant());
            QVariantList converted;
            converted.reserve(args.size());
            bool fits = true;
            for (int a = 0; a < args.size() && fits; ++a) {
                const QMetaType want = mm.parameterMetaType(a);
                if (want.id() == QMetaType::QVariant) {
                    converted.append(QVariant::fromValue(args.at(a)));
                    continue;
                }
                QVariant v = args.at(a);
                fits = v.convert(want);
                converted.append(v);
            }
            if (!fits)
                continue;
            std::array<QGenericArgument, 10> gen{};
            for (int a = 0; a < converted.size(); ++a) {
                // A QVariant parameter takes the variant itself; any other the converted value.
                if (mm.parameterMetaType(a).id() == QMetaType::QVariant)
                    gen[size_t(a)] = QGenericArgument("QVariant", &args.at(a));
                else
                    gen[size_t(a)] = QGenericArgument(converted.at(a).typeName(), converted.at(a).constData());
            }
            QVariant ret;
            const QMetaType rt = mm.returnMetaType();
            bool ok;
            if (result && rt.isValid() && rt.id() != QMetaType::Void) {
                ret = QVariant(rt);
                QGenericReturnArgument r(rt.name(), ret.data());
                ok = mm.invoke(target, Qt::DirectConnection, r, gen[0], gen[1], gen[2], gen[3], gen[4], gen[5], gen[6],
                               gen[7], gen[8], gen[9]);
                if (ok)
                    *result = rt.id() == QMetaType::QVariant ? ret.value<QVariant>() : ret;
            } else {
                ok = mm.invoke(target, Qt::DirectConnection, gen[0], gen[1], gen[2], gen[3], gen[4], gen[5], gen[6],
                               gen[7], gen[8], gen[9]);
            }
            return ok;
        }
    }
    return false;
}

} // namespace velmora
