// What a Qt Quick Test of a screen publishes before its QML loads: stand-ins of the core objects
// written as one QML object, each of whose object properties becomes the context property of its
// name (the object itself is "standIns"), then the values every screen reads (the paths helper,
// the version line) unless the stand-ins or `values` give them. The stand-ins may use the QML
// types of `folder`.
#pragma once
#include "common/pathsforqml.h"

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <functional>

class QQmlEngine;

namespace velmora::test {

class QmlStandIns : public QObject
{
    Q_OBJECT
public:
    explicit QmlStandIns(const char *qml, QVariantMap values = {}, const char *folder = nullptr);
    // What only C++ can add (image providers, files), run once the stand-ins are published.
    std::function<void(QQmlEngine *engine, QObject *standIns)> more;

public slots:
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    const char *m_qml;
    const char *m_folder;
    QVariantMap m_values;
    PathsForQml m_paths;
};

// Runs the Qt Quick Test `name` over the QML files in `dir` in a home of its own; 2 when no home
// could be made.
int runQuickTest(int argc, char **argv, const char *name, const char *dir, QmlStandIns &setup);

} // namespace velmora::test
