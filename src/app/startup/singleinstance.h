#pragma once
#include <QtCore/QByteArray>

class QLocalServer;
class QObject;
class AppService;

// The local socket through which a second launch asks the running program to show its window
// ("raise") and an installer asks it to quit ("quit"). One short message per connection, no answer.
namespace velmora {

inline constexpr char singleInstanceName[] = "velmora-single-instance";

// Connects to a running instance and sends message; true when one answered the connection.
bool sendToRunningInstance(const QByteArray &message);

enum class LocalServerStart { Listening, AnotherRunning, NotListening };

// Probes for a running instance (sending it "raise") and otherwise listens, owner-only.
// Does nothing under the offscreen platform (NotListening).
LocalServerStart startLocalServer(QLocalServer &server);

// Handles every pending connection of the server: "quit" asks appService to quit on the next
// pass of the event loop, anything else brings the window forward.
void onLocalSocket(QLocalServer *server, QObject *window, AppService *appService);

// Connects the server's newConnection to onLocalSocket (direct, context the server).
void connectLocalSocket(QLocalServer &server, QObject *window, AppService *appService);

} // namespace velmora
