#pragma once

#include <QByteArray>
#include <QString>

// Writes a crash report when the process dies of SIGSEGV, SIGBUS, SIGILL,
// SIGFPE or SIGABRT, then lets the signal take its usual course (exit status
// and core dump as without it). Linux has no system crash reporter that would
// do this for us.
//
// The report is "<processName>-<UTC yyyy-MM-dd-HHmmss>.ips" in the folder (a
// "-1", "-2", … before ".ips" when that name is taken; nothing is ever
// overwritten), mode 0600, renamed into place only when complete:
//
//     {headerLine}
//     {"exception":{"type":"SEGV_MAPERR","signal":"SIGSEGV"},"faultingThread":0,
//      "threads":[{"queue":"<thread name>","frames":[{"imageIndex":0,"imageOffset":4660},…]}],
//      "usedImages":[{"name":"pellvesk"},…],"procName":"pellvesk"}
//
// imageOffset is the frame's address less the load address of its image (the
// file named by usedImages, by its last path component). Frames carry no
// symbol: nothing that could name one is safe inside a signal handler.
//
// Inside the handler only async-signal-safe calls run, on memory prepared by
// install(): no allocation, no stdio, no locks. Only the first thread that
// faults writes; another one that faults meanwhile waits for the process to end.
class CrashWriter {
public:
    CrashWriter() = delete;

    struct Setup {
        // Created (0700) when missing.
        QString folder;
        QString processName;
        // The report's first line: a JSON object, without a line feed.
        QByteArray headerLine;
    };

    // Installs the handlers (replacing earlier ones) and gives the calling
    // thread an alternate signal stack. A second call replaces the setup.
    // False, with nothing installed, when the folder cannot be made or opened.
    static bool install(const Setup& setup);
    static bool isInstalled();

    // Gives the calling thread an alternate signal stack of its own, once per
    // thread, while the writer is installed. Without one, a stack overflow on
    // that thread cannot run the handler: the process dies of SIGSEGV with no report.
    static void prepareThread();
};
