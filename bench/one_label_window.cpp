// The floor that PellVesk's start is measured against: a Qt window with one label.
// Built twice: at 422×300, and at the assistant's 820×580 (a window's first
// paint costs by its pixels: the backing store and the image sent to the X
// server are filled whole).
#include <QApplication>
#include <QLabel>

#ifndef PV_LABEL_WIDTH
#define PV_LABEL_WIDTH 422
#define PV_LABEL_HEIGHT 300
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("PellVesk"));
    label.resize(PV_LABEL_WIDTH, PV_LABEL_HEIGHT);
    label.show();
    return app.exec();
}
