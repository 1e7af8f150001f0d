#pragma once

class QNetworkAccessManager;

// The calling thread's network manager, made on first use and kept for the
// thread's life (the application's, on the GUI thread). A manager made for one
// exchange and destroyed after it can still be sent the events of a reply it
// aborted; this one outlives every reply. Redirects are not followed unless a
// request asks for it.
QNetworkAccessManager& threadNetwork();
