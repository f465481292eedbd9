// How the window looks: the design's font in every control, captions that fit, the pictures as
// their files hold them, the command line's heading.
#include "app/application.h"
#include "window_fixture.h"

#include <QApplication>
#include <QColorSpace>
#include <QFontInfo>
#include <QMessageBox>
#include <QTest>

class WindowLookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void captionsFitTheirControls()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
            if (button->window() != &w)
                continue;
            const int needed = button->fontMetrics().horizontalAdvance(button->text())
                + (qobject_cast<QCheckBox*>(button) ? 20 : 6) + (button->icon().isNull() ? 0 : 42);
            QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
        }
        for (QLabel* label : w.findChildren<QLabel*>()) {
            if (label->window() != &w || label->text().isEmpty())
                continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->objectName()));
        }
    }

    // The design's font is not installed here: the window asks for its nearest installed
    // stand-in by name, at the design's 11 pixels, and the heading, the button and the signature
    // keep their own sizes and weights. A message box opened later speaks in the same font.
    void everyControlSpeaksInTheDesignsFont()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        const auto check = [](QWidget* control, int pixels, bool bold) {
            const QFontInfo shown(control->font());
            QVERIFY2(shown.family() == QStringLiteral("Liberation Sans"), qPrintable(control->objectName() + shown.family()));
            QVERIFY2(shown.pixelSize() == pixels, qPrintable(control->objectName()));
            QVERIFY2(shown.bold() == bold, qPrintable(control->objectName()));
        };
        for (QWidget* control : std::initializer_list<QWidget*>{&w, w.Entrada, w.Label1, w.Button1, w.Wave, w.VBR,
                                                                w.GroupBox3, w.Mensajes})
            check(control, 11, false);
        check(w.Label3, 13, true);
        check(w.Comenzar, 20, false);
        check(w.Label4, 11, true);
        QMessageBox later(QMessageBox::NoIcon, QStringLiteral("NuxaGUI"), QStringLiteral("Listo"));
        check(&later, 11, false);
    }

    // The pictures the window shows are the PNG files' own pixels, transparency included: the
    // logo, the start button's picture (also greyed, while the button waits for an input) and
    // the window's icon.
    void picturesAreTheirFilesPixels()
    {
        WindowFixture f;
        TForm1& w = f.open();
        // Pixels only: the file's colour-space chunks are not painted with.
        const auto file = [](const char* name) {
            QImage image = QImage(QStringLiteral(NUXA_PICTURES_DIR "/") + QLatin1String(name))
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            image.setColorSpace(QColorSpace());
            return image;
        };
        const auto shown = [](const QPixmap& pixmap) {
            return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        QVERIFY(!file("glyph.png").isNull());
        QCOMPARE(shown(w.Image1->pixmap()), file("logo.png"));
        QCOMPARE(shown(w.Comenzar->icon().pixmap(QSize(32, 32))), file("glyph.png"));
        QCOMPARE(shown(w.windowIcon().pixmap(QSize(32, 32))), file("icon.png"));
        QVERIFY(file("glyph.png").pixelColor(0, 0).alpha() < 255);
        QVERIFY(!w.Comenzar->isEnabled());
        QVERIFY(shown(w.Comenzar->icon().pixmap(QSize(32, 32), QIcon::Disabled)) != file("glyph.png"));
    }

    // "Línea de comandos :" is centred over the text it heads, not across the scroll bar too.
    void commandLineHeadingCentredOverTheText()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Label3->parentWidget(), w.Mensajes);
        const QRect text = w.Mensajes->viewport()->geometry();
        const QRect heading = w.Label3->geometry();
        QCOMPARE(heading.left(), text.left());
        QCOMPARE(heading.right(), text.right());

        // The words as drawn: as far from the text's left edge as from its right one.
        const QImage image = w.Mensajes->grab().toImage();
        int first = -1;
        int last = -1;
        for (int x = text.left(); x <= text.right(); ++x) {
            for (int y = heading.top(); y <= heading.bottom(); ++y) {
                if (qGray(image.pixel(x, y)) < 96) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        QVERIFY(first > text.left());
        QVERIFY(qAbs((first - text.left()) - (text.right() - last)) <= 1);
    }
};

QTEST_MAIN(WindowLookTest)
#include "window_look_test.moc"
