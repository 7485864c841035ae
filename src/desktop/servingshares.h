// What serving with the window closed reads of the share store: whether any share exists. The
// store lives beside this room, which does not include it: start-up installs an object of this
// kind over it and hands it to AppService::attach. GUI thread.
#pragma once
#include <QtCore/QObject>

namespace velmora {

class ServingShares : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ServingShares() override = default;

    // Whether the store's list holds at least one share.
    virtual bool hasShares() const = 0;

signals:
    // The shares changed.
    void changed();
};

} // namespace velmora
