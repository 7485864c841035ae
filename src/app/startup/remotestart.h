// The phone remote at start-up: the command line's switches, and what the remote needs of the
// rooms beside it (the problem report), installed from here.
#pragma once
#include <QtCore/QStringList>

class ProblemReport;

namespace velmora {

class RemoteServer;

// "--no-remote" turns the remote off (remembered); in a developer build "--remote" turns it on
// and opens a pairing window, and "--pairing-file FILE" writes that window's code for tests.
void applyRemoteSwitches(RemoteServer &remote, const QStringList &line);

// A paired phone's "report" sends this computer's log only after the listener said yes.
void wireRemoteReports(RemoteServer &remote, ProblemReport &report);

} // namespace velmora
