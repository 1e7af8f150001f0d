/*
 * Opens the library with dlopen and looks symbols up with dlsym, keeping dlerror's text as the
 * error, or the name asked for when dlerror gives none.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace {

std::string lastError(const char* fallback)
{
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string(fallback);
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname)
    : m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        m_error = lastError(soname);
}

void* SharedLibrary::address(const char* name)
{
    if (!m_handle)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(m_handle, name);
    if (!found)
        m_error = lastError(name);
    return found;
}
