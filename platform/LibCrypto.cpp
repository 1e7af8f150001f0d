/*
 * On first call, opens libcrypto and resolves every listed function into a static table; if any is
 * missing, this and every later call return null.
 */
#include "LibCrypto.h"

#include "SharedLibrary.h"

const LibCrypto* libCrypto()
{
    static const LibCrypto* const loaded = []() -> const LibCrypto* {
        static SharedLibrary library("libcrypto.so.3");
        static LibCrypto calls;
        bool complete = true;
#define PV_LIBCRYPTO_RESOLVE(name) complete = complete && library.resolve(#name, calls.name);
        PV_LIBCRYPTO_CALLS(PV_LIBCRYPTO_RESOLVE)
#undef PV_LIBCRYPTO_RESOLVE
        return complete ? &calls : nullptr;
    }();
    return loaded;
}
