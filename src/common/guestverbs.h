#pragma once
#include <QtCore/QStringList>

namespace velmora {

// The requests a guest's phone is told it may make, in the guest gate's vocabulary: empty unless
// lending is built in and the connection belongs to a guest of a share; the radio query only
// when the share allows the radio. The list grants nothing; the guest gate judges each request.
QStringList guestVerbs(bool forShareGuest, bool radioAllowed);

// The same answer for a given state of the lending switch (guestVerbs passes sharingEnabled).
QStringList guestVerbsWhen(bool lending, bool forShareGuest, bool radioAllowed);

} // namespace velmora
