// The second baseline of the start-up benchmark: a Qt 6 Widgets window that shows one label and
// one line edit, so the font system starts for it as it does for any window with text.
#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(542, 440);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Archivo de entrada"), &window));
    layout->addWidget(new QLineEdit(QStringLiteral("tema.wav"), &window));
    layout->addStretch();
    new FirstPaintProbe(&window);
    window.show();
    return app.exec();
}
