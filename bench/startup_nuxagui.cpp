// The program's own start-up (as src/app/main.cpp), ended by the probe at the first paint.
#include "startup_probe.h"

#include "app/application.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    nuxa::setUpApplication(app);

    TForm1 form(QCoreApplication::applicationDirPath());
    new FirstPaintProbe(&form);
    form.show();
    return app.exec();
}
