// The floor that PellVesk at rest is measured against: a Qt window with one
// label that asks the helper's socket for the status every 5 s, as PellVesk
// polls, decodes the answer and shows how many tunnels are live.
//
//   polling_label_window [SOCKET]
#include "Framing.h"
#include "HelperResponse.h"

#include <QApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromLatin1(Framing::socketPath);
    QLabel label(QStringLiteral("PellVesk"));
    label.resize(422, 300);
    label.show();

    QLocalSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QLocalSocket::connected, [&] { socket.write("{\"command\":\"status\"}\n"); });
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        answer += socket.readAll();
        const qsizetype end = answer.indexOf('\n');
        if (end < 0)
            return;
        const auto response = HelperResponse::decode(answer.left(end).toStdString());
        const qsizetype live = response && response->activeTunnels ? qsizetype(response->activeTunnels->size()) : 0;
        label.setText(QStringLiteral("%1 Tunnel aktiv").arg(live));
        socket.disconnectFromServer();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        socket.abort();
        answer.clear();
        socket.connectToServer(path);
    });
    poll.start(5000);
    return app.exec();
}
