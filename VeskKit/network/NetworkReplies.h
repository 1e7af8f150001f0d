#pragma once

class QNetworkReply;

#define PV_NETWORK_EXPORT __attribute__((visibility("default")))

// Whether the reply ended with an HTTP answer of the server: Qt reports
// error statuses as errors too, but transport failures (a time-out or an
// abort after the headers included) leave the exchange without one.
PV_NETWORK_EXPORT bool answeredOverHttp(const QNetworkReply& reply);
