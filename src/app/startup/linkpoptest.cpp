#include "linkpoptest.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QVariant>

namespace velmora {

namespace {

// Two names of a person, of 12 and of 11 characters.
const QString firstName = QStringLiteral("Μαρία Ιωάννα");
const QString secondName = QStringLiteral("Νίκος Δήμου");

void call(QObject *popup, const char *method)
{
    QMetaObject::invokeMethod(popup, method);
}

} // namespace

int runLinkPopTest(QObject *settingsView)
{
    QObject *popup = settingsView ? settingsView->findChild<QObject *>(QStringLiteral("linkPop")) : nullptr;
    if (!popup) {
        qWarning().noquote() << QStringLiteral("--linkpoptest: linkPop not found");
        return 1;
    }
    int passed = 0;
    int failed = 0;
    const auto verdict = [&](bool good, const QString &label) {
        ++(good ? passed : failed);
        qInfo().noquote() << (good ? QStringLiteral("  ok  ") : QStringLiteral(" FAIL ")) << label;
    };

    popup->setProperty("prefill", firstName);
    popup->setProperty("shareId", QStringLiteral("test-share"));
    call(popup, "open");
    verdict(popup->property("personName").toString() == firstName,
            QStringLiteral("W1a prefill survives open() (onOpened used to wipe it to \"\")"));
    call(popup, "close");

    popup->setProperty("prefill", secondName);
    call(popup, "open");
    call(popup, "close");
    popup->setProperty("prefill", QString());
    call(popup, "open");
    verdict(popup->property("personName").toString().isEmpty(),
            QStringLiteral("W1b empty prefill -> blank field (no stale name from a previous open)"));
    call(popup, "close");

    qInfo().noquote() << QStringLiteral("\n%1 πέρασαν, %2 απέτυχαν").arg(passed).arg(failed);
    return failed == 0 ? 0 : 1;
}

} // namespace velmora
