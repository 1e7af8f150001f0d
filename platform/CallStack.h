#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The current thread's call stack, innermost frame first, one line per frame:
//
//     0   pellvesk                            0x000055d0c1a2b3c4 _ZN13TunnelManager9readStateEv + 52
//
// index, image (the file's last path component), address, the symbol as one
// token (mangled, as the image exports it; the image's name when it exports
// none) and the offset into it. The function's own frame is left out, so the
// first line is its caller's. Functions that are not exported have no name
// here: programs link with ENABLE_EXPORTS for theirs to show.
QStringList callStackSymbols();

// The call stack's return addresses alone, innermost first, the function's own
// frame left out: cheap to take (no lookup, no text), named later with
// symbolLines() when the lines are wanted.
struct CapturedStack {
    std::vector<void*> addresses;
};
CapturedStack captureCallStack();
QStringList symbolLines(const CapturedStack& stack);

// Loads the unwinder behind backtrace(3) now. Its first call may allocate and
// take the loader's lock, which must not happen first inside a signal handler.
void primeCallStack();

// The C++ name of one call-stack token: "_ZN13TunnelManager9readStateEv" gives
// "TunnelManager::readState()". A token that is no C++ symbol ("main", "_Zx…"
// the runtime cannot read) comes back unchanged.
QString demangledSymbol(const QString& token);

// The C++ name of a type as std::type_info::name() gives it ("St13runtime_error"
// gives "std::runtime_error"); the name as given when the runtime cannot read it.
QString demangledTypeName(const char* mangledType);
