#pragma once
#include <QtCore/QStringList>

namespace velmora {

// Developer start options and self-test modes exist only in a build that turns them on.
inline constexpr bool developerSwitches = VELMORA_DEVELOPER_SWITCHES != 0;
// Lending, and with it the start option that checks its settings, exists only in a build with it.
inline constexpr bool lendingBuilt = VELMORA_SHARING != 0;

// The switches a listener's program knows, in their fixed order.
const QStringList &plainSwitchNames();

// The command line main reads: the program path, then every argument that is exactly one of
// the plain switches (repeats and order kept). With the developer switches on, every argument is
// kept, so the start options and self-test modes with their values reach main.
QStringList plainSwitches(const QStringList &arguments);

// The cut of the standard build: the program path and the plain switches, nothing else.
QStringList cutToPlainSwitches(const QStringList &arguments);

// The arguments that look like switches ("--" and a name) and are none that a start with the window
// reads in this build: the plain switches, and with the developer switches on, the start options
// and the self-test modes.
// Values of switches are not switches and never listed.
QStringList unknownStartOptions(const QStringList &arguments);

// Whether the line holds an entry equal to the switch (exact, case-sensitive).
bool hasSwitch(const QStringList &line, const QString &name);

// The entry right after the switch's first occurrence; false when there is none.
bool switchValue(const QStringList &line, const QString &name, QString *value);

// A decimal whole number; 0 when the text is not one or does not fit in 32 bits.
int wholeNumber(const QString &text);

} // namespace velmora
