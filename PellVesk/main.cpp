// pellvesk: the tray application.
#include "AppVersion.h"
#include "FontWarmUp.h"
#include "PellVeskApp.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "VeskApp.h"
#include "VeskAppIcon.h"
#include "update/UpdateRepair.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before Qt: fontconfig's files are read beside its start (see FontWarmUp).
    FontWarmUp fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PellVesk"));
    QApplication::setApplicationVersion(appVersionString());
    QApplication::setDesktopFileName(QStringLiteral("pellvesk"));
    // The import's file dialog and the message boxes' buttons speak the kit's language too.
    installQtTranslations();
    QApplication::setWindowIcon(VeskAppIcon::windowIcon());

    // A second start shows the first one's panel (or its assistant) and ends.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::first:
        break;
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::failed:
        return 1;
    }

    // Before anything reads the install: an update cut off midway is put
    // right first, and the work folders of attempts that never ended go.
    UpdateRepair::atProgramStart();

    VeskApp(VeskApp::pell).tintWidgets();

    PellVeskApp pellVesk;
    QObject::connect(&instance, &SingleInstance::activationRequested, &pellVesk, &PellVeskApp::bringToFront);
    return app.exec();
}
