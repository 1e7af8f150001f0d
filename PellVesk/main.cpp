// pellvesk: the tray application.
#include "AppVersion.h"
#include "PellVeskApp.h"
#include "QtTranslations.h"
#include "VeskApp.h"
#include "VeskAppIcon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PellVesk"));
    QApplication::setApplicationVersion(appVersionString());
    QApplication::setDesktopFileName(QStringLiteral("pellvesk"));
    // The import's file dialog and the message boxes' buttons speak the kit's language too.
    installQtTranslations();
    if (!VeskAppIcon::icon().isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(VeskAppIcon::icon())));

    VeskApp(VeskApp::pell).tintWidgets();

    PellVeskApp pellVesk;
    return app.exec();
}
