#include "app/application.h"

#include "app/desktop.h"
#include "app/version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

namespace nuxa {
namespace {

constexpr int kDesignFontPixels = 11; // MS Sans Serif at 8 points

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

// The design's font, or the installed font closest to it, at the design's size.
QFont designFont()
{
    // The design's font does not exist outside Windows; Liberation Sans has its metrics closely
    // enough that no caption is clipped. The family is chosen here among those installed rather
    // than left to a substitution: asked for a family it does not have, Qt searches its fallbacks
    // again for every size and weight the window uses. (The list is read as it stands:
    // hasFamily() would have fontconfig match each missing name.)
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& candidate : {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                                         QStringLiteral("Arial"), QStringLiteral("Helvetica")}) {
            if (installed.contains(candidate, Qt::CaseInsensitive))
                return candidate;
        }
        return QString();
    }();
    QFont font = QApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(kDesignFontPixels);
    return font;
}

// Qt's own texts show only in menus and dialogs, never in a window as it first appears: they
// are loaded in Spanish once a window has been painted for the first time, not on the way to
// that paint. (A timer started before the window shows fires before its first paint.)
class QtTextsAfterFirstPaint : public QObject {
public:
    explicit QtTextsAfterFirstPaint(QApplication& app)
        : QObject(&app)
    {
        app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Once the paint pass is over, not inside it.
            QTimer::singleShot(0, this, [this] {
                auto* translator = new QTranslator(QCoreApplication::instance());
                if (translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                    QCoreApplication::installTranslator(translator);
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

void setUpApplication(QApplication& app)
{
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(NUXA_VERSION));

    QStyle* base = QStyleFactory::create(QStringLiteral("Windows"));
    app.setStyle(new NuxaStyle(base));

    // Every window of the program speaks in the design's font, set before any control exists: no
    // control is then laid out in another font first, and the lists do not build their hidden
    // pop-ups for a font change.
    QApplication::setFont(designFont());

    new QtTextsAfterFirstPaint(app);
}

} // namespace nuxa
