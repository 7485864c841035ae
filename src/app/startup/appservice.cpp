#include "appservice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

AppService::AppService(bool startHidden, QObject *parent)
    : QObject(parent)
    , m_startHidden(startHidden)
{
}

AppService::~AppService() = default;

void AppService::quit()
{
    qInfo().noquote() << QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί");
    emit quitting();
    QCoreApplication::exit(0);
}
