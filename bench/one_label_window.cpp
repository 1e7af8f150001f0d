// The floor that PellVesk's start is measured against: a Qt window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("PellVesk"));
    label.resize(422, 300);
    label.show();
    return app.exec();
}
