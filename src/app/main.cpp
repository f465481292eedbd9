#include "app/application.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    nuxa::setUpApplication(app);

    TForm1 form(QCoreApplication::applicationDirPath());
    form.show();
    return app.exec();
}
