#pragma once

#include <QString>

// The running executable as an error report names it.
struct MainImageInfo {
    // The executable's file name.
    QString name;
    // Its GNU build-id in upper-case hex; empty when it has none.
    QString uuid;
    // Where its ELF header is loaded ("0x%lx").
    QString base;
    // The processor architecture it was built for ("x86_64", "aarch64").
    QString arch;
};
