// The baseline of the start-up benchmark: a Qt 6 Widgets program that opens one empty window.
#include "startup_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(542, 440);
    new FirstPaintProbe(&window);
    window.show();
    return app.exec();
}
