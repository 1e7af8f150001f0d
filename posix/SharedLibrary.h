#pragma once

#include <string>

// A shared library opened when it is first needed rather than by the program's
// start: a library that only one rarely used feature calls, with a tree of
// dependencies of its own, then costs nothing until that feature runs.
//
// Opened by its versioned name (the one the linker would have recorded), from
// the system's library paths, with every symbol bound at once and none of them
// added to the program's global scope. It is never closed: objects or
// callbacks it made may outlive any owner (GLib's type system never unloads).
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // What went wrong opening it, or finding the last symbol that was missing.
    const std::string& error() const { return m_error; }

    // A function of the library or of one it depends on; nullptr when it is
    // not there (then error() says why). `Function` is the pointer type, as
    // decltype(&name) gives it from the library's header.
    template <typename Function>
    bool resolve(const char* name, Function& into)
    {
        into = reinterpret_cast<Function>(address(name));
        return into != nullptr;
    }

private:
    void* address(const char* name);

    void* m_handle = nullptr;
    std::string m_error;
};
