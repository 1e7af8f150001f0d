/*
 * Gives each thread one network manager, made on first call, that never follows redirects by
 * itself and is deleted with the application or when its thread finishes.
 */
#include "ThreadNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>

QNetworkAccessManager& threadNetwork()
{
    thread_local QNetworkAccessManager* network = nullptr;
    if (network)
        return *network;
    network = new QNetworkAccessManager;
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Clears the cached pointer on destruction, so a later call on this thread makes a fresh
    // manager.
    QObject::connect(network, &QObject::destroyed, [] { network = nullptr; });
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        network->setParent(application);
    else
        QObject::connect(QThread::currentThread(), &QThread::finished, network, &QObject::deleteLater);
    return *network;
}
