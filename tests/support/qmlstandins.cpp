#include "qmlstandins.h"

#include "testmain.h"

#include <QtCore/QMetaProperty>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace velmora::test {

// Both pointers are kept without copying the text, so it has to live until the engine is ready;
// string literals do.
QmlStandIns::QmlStandIns(const char *qml, QVariantMap values, const char *folder)
    : m_qml(qml)
    , m_folder(folder)
    , m_values(std::move(values))
{
}

void QmlStandIns::qmlEngineAvailable(QQmlEngine *engine)
{
    QQmlComponent component(engine);
    // The URL only sets the base for finding types: QML looks for them beside this name, so no
    // such file needs to exist.
    component.setData(m_qml, m_folder ? QUrl::fromLocalFile(QString::fromUtf8(m_folder) + QStringLiteral("/standins.qml"))
                                      : QUrl(QStringLiteral("standins.qml")));
    QObject *standIns = component.create();
    if (!standIns)
        qFatal("the stand-ins did not build: %s", qPrintable(component.errorString()));
    standIns->setParent(this);
    QQmlContext *c = engine->rootContext();
    c->setContextProperty(QStringLiteral("standIns"), standIns);
    QStringList given;
    const QMetaObject *meta = standIns->metaObject();
    // Starts after QObject's own properties, so objectName is skipped.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        // A null object or a plain value such as a number is not published by name; it stays
        // reachable through standIns.
        if (auto *object = p.read(standIns).value<QObject *>()) {
            c->setContextProperty(QString::fromLatin1(p.name()), object);
            given << QString::fromLatin1(p.name());
        }
    }
    QVariantMap values = m_values;
    values.insert(QStringLiteral("appVersion"), m_values.value(QStringLiteral("appVersion"), QStringLiteral("1.0.0 (0000abcd)")));
    for (auto v = values.cbegin(); v != values.cend(); ++v)
        c->setContextProperty(v.key(), v.value());
    if (!given.contains(QStringLiteral("paths")))
        c->setContextProperty(QStringLiteral("paths"), &m_paths);
    engine->addImportPath(QStringLiteral("qrc:/"));
    // Calling an empty std::function would throw, so the hook is tested first.
    if (more)
        more(engine, standIns);
}

// The home is made first and, as a local, outlasts the whole test run.
int runQuickTest(int argc, char **argv, const char *name, const char *dir, QmlStandIns &setup)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    return quick_test_main_with_setup(argc, argv, name, dir, &setup);
}

} // namespace velmora::test
