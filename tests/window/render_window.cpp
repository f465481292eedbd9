// Renders the main window, as a first start shows it, into a PNG so its look can be checked.
// Usage: render_window OUTPUT.png [INPUT_NAME]
#include "app/application.h"
#include "app/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    nuxa::setUpApplication(app);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "uso: render_window SALIDA.png [NOMBRE_DE_ENTRADA]\n");
        return 2;
    }
    // The picture's name is taken from where the command runs, before the folder changes below.
    const QString picture = QFileInfo(args.at(1)).absoluteFilePath();
    // An empty current directory: the picture shows the defaults, whatever settings lie around.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    TForm1 form(folder.path());
    if (args.size() > 2)
        form.Entrada->setText(args.at(2));
    form.show();
    QCoreApplication::processEvents();
    if (!form.grab().save(picture)) {
        std::fprintf(stderr, "no se pudo escribir %s\n", qPrintable(picture));
        return 1;
    }
    return 0;
}
