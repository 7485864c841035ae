// What serving with the window closed reads of the phone remote's server. The server lives beside
// this room, which does not include it: start-up installs an object of this kind over it and hands
// it to AppService::attach. GUI thread.
#pragma once
#include <QtCore/QObject>

namespace velmora {

class ServingRemote : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ServingRemote() override = default;

    // Whether the remote server is switched on.
    virtual bool enabled() const = 0;
    // The paired devices, guests admitted through a share not counted.
    virtual int pairedCount() const = 0;

signals:
    void enabledChanged();
    void pairedChanged();
};

} // namespace velmora
