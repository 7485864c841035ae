#include "appservice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

#include "common/sayonce.h"

#include <atomic>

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

void AppService::setFirstRunAwake(bool on)
{
    if (on == m_firstRunAwake)
        return;
    m_firstRunAwake = on;
    qInfo().noquote() << (on ? QStringLiteral("[awake] first-run work: the computer stays awake until it is done")
                             : QStringLiteral("[awake] first-run work done: the computer follows its own power "
                                              "settings again"));
    static std::atomic<bool> said{false};
    velmora::sayOnce(said, "[awake] stand-in: the desktop's sleep inhibitor is not in this build; the computer "
                           "follows its own power settings");
}
