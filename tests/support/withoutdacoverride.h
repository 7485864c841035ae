// Tests run as root, who writes and reads anything whatever its mode. For as long as this lives
// the calling thread (and threads it starts meanwhile) gives up the capabilities that override
// file permissions, so a folder of mode 0500 really refuses new files. They come back at the end.
#pragma once
#include <linux/capability.h>

namespace velmora::test {

class WithoutDacOverride
{
public:
    WithoutDacOverride();
    ~WithoutDacOverride();
    WithoutDacOverride(const WithoutDacOverride &) = delete;
    WithoutDacOverride &operator=(const WithoutDacOverride &) = delete;
    // False when the capabilities could not be lowered (the test should skip).
    bool active() const { return m_changed; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

} // namespace velmora::test
