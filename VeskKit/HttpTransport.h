#pragma once

#include "HttpClient.h"

// What the network module (network/, built as libpellvesk-network.so) gives
// the kit: the exchanges themselves, on Qt Network. Both sides are built from
// this header by the same build, so the table is plain C++.
struct HttpTransport {
    // One exchange through network, or the calling thread's manager when it
    // is null.
    QCoro::Task<HttpClient::Answer> (*exchange)(QObject* network, HttpClient::Request request,
                                                std::optional<QByteArray> body, HttpClient::Bounds bounds,
                                                HttpClient::Sink sink, HttpClient::Started started);
    // A network manager with Qt's defaults, on the calling thread; the caller
    // owns it.
    QObject* (*newNetwork)();
    // Ends a reply that an exchange handed to its Started.
    void (*abort)(QObject* reply);
    // Whether host is a literal loopback address (127.0.0.0/8, ::1).
    bool (*isLoopbackAddress)(const QString& host);
};

// The module's entry: its one table, for as long as the process runs.
#define PV_HTTP_TRANSPORT_ENTRY "pellveskHttpTransport"
extern "C" const HttpTransport* pellveskHttpTransport();

// The table of the module file at path, opened and never closed; none, with
// why in error, when it cannot be opened or lacks the entry.
const HttpTransport* openHttpTransport(const QByteArray& path, QString& error);
