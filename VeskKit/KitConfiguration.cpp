/*
 * Implements the configuration constructor and reads the build's production server and key from
 * compile-time definitions; a build that lacks either definition does not compile.
 */
#include "KitConfiguration.h"

#include <QtGlobal>

#ifndef VESKKIT_PRODUCTION_SERVER
#error "VESKKIT_PRODUCTION_SERVER must come from the build settings"
#endif
#ifndef VESKKIT_PRODUCTION_PUBLIC_KEY
#error "VESKKIT_PRODUCTION_PUBLIC_KEY must come from the build settings"
#endif

KitConfiguration::KitConfiguration(VeskApp app, const QString& productCode, const QUrl& server,
                                   const QString& publicKey)
    : app(app)
    , productCode(productCode.toUpper())  // QString's mapping ignores the locale
    , server(server)
    , publicKey(publicKey)
{}

const QUrl& KitConfiguration::productionServer()
{
    static const QUrl url = [] {
        const QString text = QStringLiteral(VESKKIT_PRODUCTION_SERVER);
        QUrl parsed(text, QUrl::StrictMode);
        // A build with a broken address must not quietly talk to somewhere else.
        if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
            qFatal("The production server setting \"%s\" is not an HTTPS URL", qPrintable(text));
        return parsed;
    }();
    return url;
}

QString KitConfiguration::productionPublicKey()
{
    // The definition's text as given, with no check of its length or encoding.
    return QStringLiteral(VESKKIT_PRODUCTION_PUBLIC_KEY);
}
