#pragma once

#include <QString>

#include <string>
#include <vector>

// A helper that is alive but accepts nobody: a Unix socket listener that
// never calls accept(2), its backlog filled, so that a further blocking
// connect waits for its bound. The node goes with the object.
class StuckListener {
public:
    explicit StuckListener(const QString& path);
    ~StuckListener();
    StuckListener(const StuckListener&) = delete;
    StuckListener& operator=(const StuckListener&) = delete;

    // A blocking connect now waits.
    bool full() const { return m_full; }

private:
    std::string m_path;
    int m_listen = -1;
    std::vector<int> m_clients;
    bool m_full = false;
};
