/*
 * Builds the list of read requests announced to a share's guest; one function takes every
 * condition as an argument, the other fills in the sharingEnabled switch.
 */
#include "guestverbs.h"

#include "buildswitches.h"

namespace velmora {

QStringList guestVerbsWhen(bool lending, bool forShareGuest, bool radioAllowed)
{
    if (!lending || !forShareGuest)
        return {};
    // Reading requests only: no "cmd:" entry ever belongs here.
    QStringList verbs = {
        QStringLiteral("art"),         QStringLiteral("q:albums"), QStringLiteral("q:artists"),
        QStringLiteral("q:genres"),    QStringLiteral("q:tracks"), QStringLiteral("q:search"),
    };
    // Reached only past the check above, so radioAllowed alone never yields a list.
    if (radioAllowed)
        verbs.append(QStringLiteral("q:radio"));
    return verbs;
}

QStringList guestVerbs(bool forShareGuest, bool radioAllowed)
{
    return guestVerbsWhen(sharingEnabled, forShareGuest, radioAllowed);
}

} // namespace velmora
