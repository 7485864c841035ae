#pragma once

namespace velmora {

// Lending to guests is chosen when the program is built (CMake option VELMORA_SHARING) and is
// off in the standard build; nothing changes it while the program runs.
inline constexpr bool sharingEnabled = VELMORA_SHARING != 0;

} // namespace velmora
