// The guest gate: which requests a guest of a lent share may make, and the egress guard every
// message to a guest passes before it leaves. Plain functions without state, safe on any thread.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace velmora {

// Ordered: Unknown is the lowest, Never the highest.
enum class GuestLevel { Unknown = 0, Open = 1, InShare = 2, InShareFlag = 3, Never = 4 };

// The level of a message type ("t"), a command verb ("cmd") and a query name ("q"); Unknown for
// anything the gate does not name.
GuestLevel guestLevelForType(const QString &type);
GuestLevel guestLevelForCommand(const QString &verb);
GuestLevel guestLevelForQuery(const QString &name);

// "Open", "InShare", "InShareFlag", "Never", "Unknown".
QString guestLevelName(GuestLevel level);

// Whether a guest may use a request of this level. lending is the build's switch (the server
// passes sharingEnabled), inShare whether the session names a share, radioAllowed the share's
// radio test. Nothing passes with lending off; an Unknown level never passes.
bool guestLevelAllows(GuestLevel level, bool lending, bool inShare, bool radioAllowed);

// Empty when the message may go to a guest; otherwise a short reason naming the offending key
// path ("items[2].file"), for the log. At any depth no key "path", "file", "folder", "srcDir",
// "ownDir", "boxPath", "openAs" or "open"; "dir" only as a text of exactly 32 hex digits; no text
// (value, array element or key) beginning with "/" or "~".
QString guestEgressFault(const QJsonObject &message);

} // namespace velmora
