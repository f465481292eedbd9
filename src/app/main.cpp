#include "app/application.h"
#include "app/main_window.h"
#include "app/session_bus.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The program reads no arguments, and Qt gets none either: only the program's name, so that
    // Qt's own switches (-reverse, -qwindowtitle, -style...) change nothing.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    nuxa::SessionBusGuard bus;
    QApplication app(qtArgc, qtArgv);
    bus.settle();
    nuxa::setUpApplication(app);

    TForm1 form(QCoreApplication::applicationDirPath());
    form.show();
    return app.exec();
}
