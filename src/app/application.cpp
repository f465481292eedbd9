#include "app/application.h"

#include "app/desktop.h"
#include "app/version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

namespace nuxa {
namespace {

class NuxaStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return 500;
        case SH_DialogButtonLayout:
            // "&Sí" stays before "&No" whatever order the desktop prefers.
            return QDialogButtonBox::WinLayout;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }
};

} // namespace

void setUpApplication(QApplication& app)
{
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(NUXA_VERSION));

    QStyle* base = QStyleFactory::create(QStringLiteral("Windows"));
    app.setStyle(new NuxaStyle(base));

    // The design's font does not exist outside Windows; Liberation Sans has its metrics closely
    // enough that no caption is clipped.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});

    // Qt's own texts show only in menus and dialogs, never in the window as it first appears:
    // they are loaded once the event loop runs, not on the way to the first paint.
    QTimer::singleShot(0, &app, [&app] {
        auto* translator = new QTranslator(&app);
        if (translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(translator);
    });
}

} // namespace nuxa
