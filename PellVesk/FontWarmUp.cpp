#include "FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontWarmUp::FontWarmUp()
{
    try {
        // FcInit() sets fontconfig's one current configuration atomically:
        // a second caller meanwhile builds one of its own and keeps the first.
        m_thread = std::thread([this] { m_ready = FcInit() == FcTrue; });
    } catch (const std::system_error&) {
        // No thread: Qt reads the configuration when it needs it.
    }
}

FontWarmUp::~FontWarmUp()
{
    wait();
}

bool FontWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_ready;
}
