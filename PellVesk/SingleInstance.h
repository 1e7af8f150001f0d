#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One PellVesk per user session: a second tray icon and panel would switch
// the same tunnels as the first, and two switches of one tunnel race in the
// helper. The first start holds a lock in the user's runtime folder (the
// kernel drops it when the process ends, however it ends) and listens on a
// socket beside it; a later start asks the first to come to the front and
// ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `runtimeDir`: where the lock and the socket live; the user's runtime
    // folder ($XDG_RUNTIME_DIR) when empty.
    explicit SingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        first,       // this is the one instance: go on starting
        handedOver,  // another instance runs and was asked to show itself: end
        failed,      // another instance holds the lock but did not answer
    };
    // Takes the lock and listens, or hands over to the instance that holds it.
    Role claim();

    QString lockPath() const;
    QString socketPath() const;

    // How long a later start waits for the first one to listen and answer.
    static constexpr int handOverTimeoutMs = 5000;

signals:
    // A later start asked this instance to show itself.
    void activationRequested();

private:
    bool handOver();
    void listen();
    void acceptCallers();
    void stopListening();

    QString m_dir;
    int m_lockFd = -1;
    // The socket later starts call; its file is ours while it is open.
    int m_listenFd = -1;
    QSocketNotifier* m_listening = nullptr;
};
