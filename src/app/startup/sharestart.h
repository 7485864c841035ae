// Lending at start-up: the share store's answers installed where the remote asks for them, the
// share manager tied to the remote and the library, and the developer build's lending switches.
#pragma once
#include "desktop/servingshares.h"

#include <QtCore/QStringList>

class Library;
class ShareManager;

namespace velmora {

class RemoteServer;

// The remote's share store hooks, from the share store itself. Installed in every build: without
// the lending switch the remote admits no guest whatever the store holds.
void installShareStore();

// The manager's hands into the remote and its library, in every build; the manager's four
// connections (the album count and a guest who joins refresh the list, a settled look reconciles,
// a share taken back ends its transfers) only with the lending switch on.
void wireShareManager(ShareManager &shares, RemoteServer &remote, Library &library, bool lending);

// Developer build with lending: "--lend FOLDER..." makes (or finds) the album share "test" of those
// album folders, and "--invite-file FILE" writes a fresh invitation link of it for 5 devices to
// FILE, owner-only and by rename. Nothing without the switches.
void applyLendSwitches(ShareManager &shares, RemoteServer &remote, const QStringList &line);

// Serving with the window closed reads whether any share exists.
class ServingShareList : public ServingShares
{
public:
    explicit ServingShareList(ShareManager &shares);
    bool hasShares() const override;

private:
    ShareManager &m_shares;
};

} // namespace velmora
