#pragma once

#include <thread>

// Reading fontconfig's configuration files and font caches is the largest
// single piece of work before the first window can be painted, and it needs
// nothing of Qt. Made first thing in main(), this reads them on a thread of
// its own while Qt loads its platform plugin and connects to the display;
// when Qt builds its font database, fontconfig is ready and only lists the
// fonts. Should Qt get there first, it reads the configuration itself, as
// without this.
class FontWarmUp {
public:
    FontWarmUp();
    // Waits for the thread: it is never left running into the program's end.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits until the reading has ended; whether fontconfig is set up (false
    // too when no thread could be started).
    bool wait();

private:
    std::thread m_thread;
    bool m_ready = false;
};
