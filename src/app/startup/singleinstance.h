#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

class QLocalServer;
class QObject;
class AppService;

// The local socket through which a second launch asks the running program to show its window
// ("raise") and an installer asks it to quit ("quit"). One short message per connection, no answer.
namespace velmora {

// The stem of the socket's name; the settings folder it serves is added to it.
inline constexpr char singleInstanceName[] = "velmora-single-instance";

// The socket's full path for a settings folder. One per settings folder, so a program with another
// library (another home, another session, a test run) is never taken for this one; in the user's
// runtime folder, or else in an owner-only folder of the user's own under the temporary folder,
// so no other user can make, take or remove it. Empty when neither place is safe to use.
QString singleInstanceSocketPath(const QString &settingsFolder);

// The socket path of this process's settings folder.
QString singleInstanceSocketPath();

// Connects to a running instance and sends message; true when one answered the connection.
bool sendToRunningInstance(const QByteArray &message);

enum class LocalServerStart { Listening, AnotherRunning, NotListening };

// Probes for a running instance (sending it "raise") and otherwise listens, owner-only.
// Does nothing under the offscreen platform (NotListening).
LocalServerStart startLocalServer(QLocalServer &server);

// Takes every pending connection of the server and reads each message as it arrives, never
// waiting: "quit" asks appService to quit on the next pass of the event loop, anything else
// (silence too, once the client leaves) brings the window forward.
void onLocalSocket(QLocalServer *server, QObject *window, AppService *appService);

// Connects the server's newConnection to onLocalSocket (direct, context the server).
void connectLocalSocket(QLocalServer &server, QObject *window, AppService *appService);

} // namespace velmora
