// The window as a first start shows it, and the rules by which its controls fire their handlers
// (how it looks: window_look_test.cpp).
#include "app/application.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QScrollBar>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QUrl>

#include <stdexcept>

// Records each URL handed to it instead of opening anything. The link test installs it as the
// desktop-services handler for https and mailto. That call looks the method up by the name "open",
// so open must stay a slot with this signature.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in arrival order; the link test reads entry 0 as the image's click and entry 1 as the
    // label's.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Each test builds its own WindowFixture, so no window, spy or recorded message carries over from
// one test to the next. f.desktop gathers what the window would otherwise show on screen
// (messages, chooser filters, errors), and the assertions read it there.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // A shown, active window with an input name, so every handler rebuilds the line.
    static TForm1& withInput(WindowFixture& f, const QString& input = QStringLiteral("/a/x.wav"))
    {
        TForm1& w = f.open();
        w.show();
        // Only warns, so a window manager that never activates the window does not stop the test
        // here; any later step that needs focus then fails on its own.
        if (!QTest::qWaitForWindowActive(&w))
            qWarning("window not active");
        // Setting the input runs the edit's change handler, which enables the start button and
        // writes the command line into Mensajes.
        w.Entrada->setText(input);
        return w;
    }

private Q_SLOTS:
    // Runs once before any test. The cast assumes QTEST_MAIN created a QApplication, which
    // including QApplication ensures.
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    // What assistive technology is told of each control whose visible text does not say what it
    // is; the visible texts stay as they are.
    void accessibleNamesAndRoles()
    {
        WindowFixture f;
        TForm1& w = f.open();
        // One row per control: the role and accessible name expected, and for lists the shown
        // item, which must come back as the accessible Value.
        const struct {
            QWidget* control;
            QAccessible::Role role;
            QString name;
            QString shown;
        } cases[] = {
            {&w, QAccessible::Window, QStringLiteral("Nuxa Encoder GUI ver. 1.6"), QString()},
            {w.Entrada, QAccessible::EditableText, QStringLiteral("Archivo de entrada"), QString()},
            {w.Salida, QAccessible::EditableText, QStringLiteral("Archivo de salida"), QString()},
            {w.Button1, QAccessible::Button, QStringLiteral("Examinar el archivo de entrada"), QStringLiteral("Examinar...")},
            {w.Button2, QAccessible::Button, QStringLiteral("Examinar el archivo de salida"), QStringLiteral("Examinar...")},
            {w.TrackBar1, QAccessible::Slider, QStringLiteral("Bitrate"), QString()},
            {w.TrackBar2, QAccessible::Slider, QStringLiteral("Frecuencia"), QString()},
            {w.Formato, QAccessible::ComboBox, QStringLiteral("Formato de salida: J-Stereo"), QStringLiteral("J-Stereo")},
            {w.VBR, QAccessible::ComboBox, QStringLiteral("Calidad: 4"), QStringLiteral("4")},
            {w.Desenf, QAccessible::ComboBox, QStringLiteral("Modo de desenfatizado: n"), QStringLiteral("n")},
            {w.Mensajes, QAccessible::EditableText, QStringLiteral("Línea de comandos"), QString()},
        };
        for (const auto& c : cases) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), c.role);
            QCOMPARE(accessible->text(QAccessible::Name), c.name);
            // Only lists are checked for a Value; the buttons' shown text is checked through
            // text() just below.
            if (!c.shown.isEmpty() && accessible->role() == QAccessible::ComboBox)
                QCOMPARE(accessible->text(QAccessible::Value), c.shown);
        }
        QCOMPARE(w.Button1->text(), QStringLiteral("Examinar..."));
        QCOMPARE(w.Button2->text(), QStringLiteral("Examinar..."));

        // The bars hold the value chosen, not their position, and follow it.
        QAccessibleValueInterface* bitrate = QAccessible::queryAccessibleInterface(w.TrackBar1)->valueInterface();
        QAccessibleValueInterface* frequency = QAccessible::queryAccessibleInterface(w.TrackBar2)->valueInterface();
        QVERIFY(bitrate && frequency);
        // The interfaces report the labels' values (128, 48), not the bar positions 12 and 8 that
        // firstStartState checks.
        QCOMPARE(bitrate->currentValue().toInt(), 128);
        QCOMPARE(frequency->currentValue().toInt(), 48);
        QCOMPARE(QAccessible::queryAccessibleInterface(w.TrackBar1)->text(QAccessible::Value), QStringLiteral("128 kbps"));
        QCOMPARE(QAccessible::queryAccessibleInterface(w.TrackBar2)->text(QAccessible::Value), QStringLiteral("48 kHz"));
        QCOMPARE(bitrate->minimumValue().toInt(), 8);
        QCOMPARE(bitrate->maximumValue().toInt(), 320);
        // Position 17 is the bitrate bar's maximum, whose label is 320, so the reported value
        // follows the position through the same table.
        w.TrackBar1->setValue(17);
        QCOMPARE(bitrate->currentValue().toInt(), 320);
        // A reader that sets a value moves the bar to it, and the window follows as for the user.
        bitrate->setCurrentValue(64);
        // 64 maps back to position 9 (the "bitrate 9" row of trackBarLabels), and the label
        // changes as it would for a key press.
        QCOMPARE(w.TrackBar1->value(), 9);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("64"));
        // 22 is the label of frequency position 4.
        frequency->setCurrentValue(22);
        QCOMPARE(w.Frecuencia->text(), QStringLiteral("22"));
    }

    // A list's item reaches a reader in its name, which follows each change made with the keys (the
    // change told to the bridge is read through AT-SPI in e2e_accessibility).
    void dropDownListsTellTheirItem_data()
    {
        // The list's object name, which findChild uses, and the caption that prefixes its
        // accessible name.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Formato") << QStringLiteral("Formato") << QStringLiteral("Formato de salida");
        QTest::newRow("VBR") << QStringLiteral("VBR") << QStringLiteral("Calidad");
        QTest::newRow("Desenf") << QStringLiteral("Desenf") << QStringLiteral("Modo de desenfatizado");
    }
    void dropDownListsTellTheirItem()
    {
        QFETCH(QString, list);
        QFETCH(QString, caption);
        WindowFixture f;
        TForm1& w = withInput(f);
        // VBR and Desenf start disabled; checking these two boxes enables them, otherwise the
        // isEnabled check fails for those rows.
        w.UtVBR->setChecked(true);
        w.Desenfatizar->setChecked(true);
        auto* box = w.findChild<QComboBox*>(list);
        QVERIFY(box && box->isEnabled());
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());

        const int before = box->currentIndex();
        // Steps down unless already on the last item, then up, so the index always changes. For
        // example, Formato at J-Stereo (index 0) goes down to Stereo.
        QTest::keyClick(box, before + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(box->currentIndex() != before);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        // For example, "Formato de salida: Stereo" after the step above.
        QCOMPARE(accessible->text(QAccessible::Name), caption + QStringLiteral(": ") + box->currentText());
    }

    // Ctrl+Shift+C copies the command line exactly as the box holds it, wherever the focus is; the
    // box itself stays out of the tab order. With no line the clipboard is left as it is.
    void commandLineCopiedFromTheKeyboard()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A known text, so the empty-line case can show that the shortcut wrote nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
        // There is no input yet, so the line is empty. The keys go to whatever holds focus, which
        // at first start is Entrada.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("antes"));
        w.Entrada->setText(QStringLiteral("/a/x y.wav"));
        QVERIFY(!w.Mensajes->line().isEmpty());
        w.Comenzar->setFocus();
        // Sent to the start button, away from the box, to show the shortcut works wherever the
        // focus is.
        QTest::keyClick(w.Comenzar, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), w.Mensajes->line());
        // Mensajes takes focus only by click, so Tab never lands on it.
        QVERIFY(!(w.Mensajes->focusPolicy() & Qt::TabFocus));
    }

    void firstStartState()
    {
        WindowFixture f;
        TForm1& w = f.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QCOMPARE(w.windowTitle(), QStringLiteral("Nuxa Encoder GUI ver. 1.6"));
        // Equal minimum and maximum sizes make the window fixed at 542 by 440; with no maximize
        // button, it can only be minimized.
        QCOMPARE(w.size(), QSize(542, 440));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(QApplication::focusWidget(), w.Entrada);

        QVERIFY(w.Entrada->text().isEmpty());
        QVERIFY(w.Salida->text().isEmpty());
        QVERIFY(w.Mensajes->toPlainText().isEmpty());
        // At first start there is no input, so Comenzar is disabled. VBR, Desenf and
        // CambiarExtension stay disabled until UtVBR, Desenfatizar and Wave are checked.
        for (QWidget* disabled : {static_cast<QWidget*>(w.Comenzar), static_cast<QWidget*>(w.VBR),
                                  static_cast<QWidget*>(w.Desenf), static_cast<QWidget*>(w.CambiarExtension)})
            QVERIFY2(!disabled->isEnabled(), qPrintable(disabled->objectName()));
        for (QCheckBox* on : {w.Psico, w.Filtro, w.Verificar})
            QVERIFY2(on->isChecked(), qPrintable(on->objectName()));
        for (QCheckBox* off : {w.UtVBR, w.Wave, w.Desenfatizar, w.CambiarExtension})
            QVERIFY2(!off->isChecked(), qPrintable(off->objectName()));
        QCOMPARE(w.Bitrate->text(), QStringLiteral("128"));
        // Position 12 of 0..17 gives 128. The frequency bar starts at its maximum, 8, which gives
        // 48.
        QCOMPARE(w.TrackBar1->value(), 12);
        QCOMPARE(w.TrackBar1->maximum(), 17);
        QCOMPARE(w.Frecuencia->text(), QStringLiteral("48"));
        QCOMPARE(w.TrackBar2->value(), 8);
        QCOMPARE(w.TrackBar2->maximum(), 8);
        QCOMPARE(w.Formato->currentText(), QStringLiteral("J-Stereo"));
        QCOMPARE(w.VBR->currentText(), QStringLiteral("4"));
        QCOMPARE(w.Desenf->currentText(), QStringLiteral("n"));
        QVERIFY(f.desktop->messages.isEmpty());

        // Hints show for 15 s; several-line hints keep their lines.
        QCOMPARE(w.Wave->toolTipDuration(), 15000);
        QCOMPARE(w.Comenzar->toolTipDuration(), 15000);
        // Hints separate their lines with "\r\n"; the counts are the number of lines each hint
        // keeps.
        QCOMPARE(w.Wave->toolTip().split(QStringLiteral("\r\n")).size(), 5);
        QCOMPARE(w.VBR->toolTip().split(QStringLiteral("\r\n")).size(), 3);
        QCOMPARE(w.Comenzar->toolTip().split(QStringLiteral("\r\n")).size(), 2);
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

        // Qt's own texts (the box's context menu, the dialogs) speak Spanish too, once the window
        // has been painted.
        QTRY_COMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Copiar"));
        // Once the first translation has shown up, the translator is installed, so this one needs
        // no wait.
        QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "Select All"), QStringLiteral("Seleccionar todo"));
    }

    void tabOrderPassesOverDisabledControls_data()
    {
        QTest::addColumn<bool>("optionsEnabled");
        // First start leaves VBR, Desenf and CambiarExtension disabled. The second row enables all
        // three through their boxes.
        QTest::newRow("first start") << false;
        QTest::newRow("every control enabled") << true;
    }

    void tabOrderPassesOverDisabledControls()
    {
        QFETCH(bool, optionsEnabled);
        WindowFixture f;
        // An input is given so that Comenzar is enabled and takes part in the tab order.
        TForm1& w = withInput(f);
        if (optionsEnabled) {
            w.UtVBR->setChecked(true);
            w.Wave->setChecked(true);
            w.Desenfatizar->setChecked(true);
        }
        w.Entrada->setFocus();

        // The walk starts just after Entrada. Mensajes is never in it because it has no tab focus.
        QList<QWidget*> expected{w.Button1, w.Salida, w.Button2, w.TrackBar1, w.TrackBar2, w.Formato, w.UtVBR};
        // A disabled control is skipped, so each one joins the list only in the enabled row.
        if (optionsEnabled)
            expected << w.VBR;
        expected << w.Psico << w.Filtro << w.Verificar << w.Wave << w.Desenfatizar;
        if (optionsEnabled)
            expected << w.Desenf << w.CambiarExtension;
        // After Comenzar, focus wraps back to Entrada, which closes the cycle.
        expected << w.Comenzar << w.Entrada;

        for (QWidget* next : expected) {
            // Each Tab goes to the widget that holds focus now, so every step starts where the
            // last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
        }
    }

    void commandLineBoxIsReadOnlyButCopies()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        // The default options give -b 128 -m j -d 48 -lpf on, then the quoted input. No output
        // name appears because Salida is empty.
        const QString line = QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "/a/x.wav")");
        QCOMPARE(w.Mensajes->toPlainText(), line);
        QCOMPARE(w.Mensajes->focusPolicy(), Qt::ClickFocus);

        // A click gives the box focus, since its focus policy is ClickFocus.
        QTest::mouseClick(w.Mensajes->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QApplication::focusWidget(), w.Mensajes);
        // Typing and Backspace leave the text as it was, so the box is read-only, yet it can still
        // be selected and copied.
        QTest::keyClicks(w.Mensajes, QStringLiteral("zz"));
        QTest::keyClick(w.Mensajes, Qt::Key_Backspace);
        QCOMPARE(w.Mensajes->toPlainText(), line);

        // Cleared first, so the text found afterwards can only have come from this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(w.Mensajes, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.Mensajes, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), line);
    }

    void sameLineAgainChangesNothing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("plain") << QStringLiteral("/a/x.wav");
        // Each of these rows holds a character that a text document may store or give back in
        // another form than the string it was given. The rebuild must still see such a line as the
        // same.
        QTest::newRow("no-break space") << QStringLiteral("/a/x\u00A0y.wav");
        QTest::newRow("line separator") << QStringLiteral("/a/x\u2028y.wav");
        QTest::newRow("paragraph separator") << QStringLiteral("/a/x\u2029y.wav");
        QTest::newRow("carriage return") << QStringLiteral("/a/x\ry.wav");
    }

    // A rebuild that gives the line the box already holds leaves the box alone, so a selection
    // the user made in it stays.
    void sameLineAgainChangesNothing()
    {
        QFETCH(QString, input);
        WindowFixture f;
        TForm1& w = withInput(f, input);
        w.Mensajes->selectAll();
        QSignalSpy changes(w.Mensajes, &QPlainTextEdit::textChanged);
        // Toggling Verificar rebuilds the line without changing it (see checkBoxRules).
        QTest::mouseClick(w.Verificar, Qt::LeftButton);
        // No textChanged signal means the box was not written to at all. That is what keeps the
        // selection made at the start.
        QCOMPARE(changes.count(), 0);
        QVERIFY(w.Mensajes->textCursor().hasSelection());
    }

    void longLineWrapsInsideTheBox()
    {
        WindowFixture f;
        // The folder is repeated three times so the line is far wider than the box.
        const QString folder = QStringLiteral("/una/carpeta/bastante/larga/con/muchos/niveles/de/nombres").repeated(3);
        TForm1& w = withInput(f, folder + QStringLiteral("/tema.wav"));
        w.Salida->setText(folder + QStringLiteral("/tema.mp3"));
        // Lets the layout catch up with the new text before it is measured.
        QCoreApplication::processEvents();
        // In a QPlainTextEdit the layout's height counts lines, so a height above 1 means the text
        // wrapped.
        QVERIFY(w.Mensajes->document()->documentLayout()->documentSize().height() > 1);
        QCOMPARE(w.Mensajes->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w.Mensajes->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The wrapped lines are more than fit in the box, so it scrolls vertically rather than
        // sideways.
        QVERIFY(w.Mensajes->verticalScrollBar()->maximum() > 0);
        // Wrapping is only visual; no line break is put into the text itself.
        QVERIFY(!w.Mensajes->toPlainText().contains(QLatin1Char('\n')));
    }

    // An enabled list shows its item on the window colour, as the edits do; its arrow keeps the
    // button face.
    void dropDownListsShowTheWindowColour()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        // Enables VBR and Desenf so that all three lists are drawn enabled.
        w.UtVBR->setChecked(true);
        w.Desenfatizar->setChecked(true);
        // The base colour of an edit is the colour the lists' fields must match.
        const QColor window = w.Entrada->palette().color(QPalette::Base);
        for (QComboBox* list : {w.Formato, w.VBR, w.Desenf}) {
            // Built the way the list paints itself, so the style returns the same field and arrow
            // rectangles it draws.
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.subControls = QStyle::SC_All;
            option.frame = true;
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            const QRect arrow = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, list);
            const QImage image = list->grab().toImage();
            // A pixel just inside the field's top-right corner, clear of the item's text.
            QCOMPARE(image.pixelColor(field.right() - 1, field.top() + 1), window);
            // Three pixels into the arrow area, past its frame.
            QCOMPARE(image.pixelColor(arrow.left() + 3, arrow.top() + 3), list->palette().color(QPalette::Button));
        }
    }

    // "¡Comenzar!": 10 px between the glyph and the caption, the pair centred on the button.
    void startButtonSpacesAndCentresGlyphAndCaption()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        QPushButton* button = w.Comenzar;
        QVERIFY(button->isEnabled());
        // A pixel counts as ink when it is not transparent and its grey level is below 128.
        const auto dark = [](QRgb pixel) { return qAlpha(pixel) > 0 && qGray(pixel) < 128; };

        // Where the ink lies within the glyph's 32 px, and within the caption drawn alone at 0.
        const QImage glyph = button->icon().pixmap(QSize(32, 32)).toImage();
        // Starts past the last column, then ends as the first inked column, which is the glyph's
        // blank left margin inside its 32 px.
        int glyphInk = 32;
        for (int x = 0; x < glyph.width(); ++x)
            for (int y = 0; y < glyph.height(); ++y)
                glyphInk = dark(glyph.pixel(x, y)) ? std::min(glyphInk, x) : glyphInk;
        const QFontMetrics metrics(button->font());
        const int advance = metrics.horizontalAdvance(button->text());
        // The caption is drawn alone at x = 20 on white, with 20 px of room at each side. Its
        // first inked column minus 20 is then its left bearing, which can be negative.
        QImage alone(advance + 40, metrics.height() + 10, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setFont(button->font());
            painter.setPen(Qt::black);
            painter.drawText(20, metrics.ascent() + 5, button->text());
        }
        int captionInk = alone.width();
        for (int x = 0; x < alone.width(); ++x)
            for (int y = 0; y < alone.height(); ++y)
                captionInk = dark(alone.pixel(x, y)) ? std::min(captionInk, x - 20) : captionInk;

        // The button as drawn: the glyph's ink first, then the caption's after a blank stretch.
        const QImage drawn = button->grab().toImage();
        QList<bool> inked;
        for (int x = 0; x < drawn.width(); ++x) {
            bool any = false;
            // Rows and columns within 4 px of the edges are left out, so the button's frame does
            // not count as ink.
            for (int y = 4; y < drawn.height() - 4; ++y)
                any = any || (x >= 4 && x < drawn.width() - 4 && dark(drawn.pixel(x, y)));
            inked << any;
        }
        // The first inked column minus the glyph's margin gives where the 32 px glyph box starts.
        const int glyphX = int(inked.indexOf(true)) - glyphInk;
        // The search starts past the end of the glyph box, so the first ink it finds is the
        // caption's. Taking away the bearing gives the caption's origin.
        const int captionX = int(inked.indexOf(true, glyphX + 32)) - captionInk;
        // For example, a glyph box at 100 ends at 132, so the caption must start at 142.
        QCOMPARE(captionX - (glyphX + 32), 10);
        // The space left of the glyph must equal the space right of the caption, within 1 px for
        // odd leftovers.
        QVERIFY2(qAbs(glyphX - (button->width() - captionX - advance)) <= 1,
                 qPrintable(QStringLiteral("%1 px left, %2 px right").arg(glyphX).arg(button->width() - captionX - advance)));
    }

    void enterAndEscapeClickNothingOutsideAButton_data()
    {
        QTest::addColumn<QString>("control");
        // Every control that is not a push button and can take focus.
        for (const char* name : {"Entrada", "Salida", "TrackBar1", "TrackBar2", "Formato", "UtVBR", "Psico", "Filtro",
                                 "Verificar", "Wave", "Desenfatizar"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // No button is the window's default or cancel button.
    void enterAndEscapeClickNothingOutsideAButton()
    {
        QFETCH(QString, control);
        WindowFixture f;
        // With both names set, Comenzar is enabled, so a default button would have something to
        // click.
        TForm1& w = withInput(f, QStringLiteral("x.wav"));
        w.Salida->setText(QStringLiteral("x.mp3"));
        auto* widget = w.findChild<QWidget*>(control);
        QVERIFY(widget);
        widget->setFocus();
        QCOMPARE(QApplication::focusWidget(), widget);
        const QString line = w.Mensajes->toPlainText();
        QList<QSignalSpy*> spies;
        // Check boxes are QAbstractButtons too, so they are watched as well.
        for (QAbstractButton* button : w.findChildren<QAbstractButton*>())
            spies << new QSignalSpy(button, &QAbstractButton::clicked);

        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(widget, key);

        for (QSignalSpy* spy : spies) {
            QCOMPARE(spy->count(), 0);
            delete spy;
        }
        QVERIFY(f.desktop->chooserFilters.isEmpty());
        QVERIFY(f.desktop->messages.isEmpty());
        QCOMPARE(w.Mensajes->toPlainText(), line);
        // Escape must not close or hide the window.
        QVERIFY(w.isVisible());
    }

    void enterOrSpaceClicksTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* name : {"Button1", "Button2", "Comenzar"}) {
            // Return, keypad Enter and space, for each of the three push buttons.
            QTest::addRow("%s, Enter", name) << QString::fromLatin1(name) << int(Qt::Key_Return);
            QTest::addRow("%s, keypad Enter", name) << QString::fromLatin1(name) << int(Qt::Key_Enter);
            QTest::addRow("%s, space", name) << QString::fromLatin1(name) << int(Qt::Key_Space);
        }
    }

    void enterOrSpaceClicksTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        WindowFixture f;
        TForm1& w = withInput(f, QStringLiteral("x.wav"));
        auto* focused = w.findChild<QPushButton*>(button);
        QVERIFY(focused);
        focused->setFocus();
        QSignalSpy clicks(focused, &QAbstractButton::clicked);
        // The key is stored as an int in the data column and cast back here.
        QTest::keyClick(focused, Qt::Key(key));
        QCOMPARE(clicks.count(), 1);
        // The handler ran: a chooser asked, or the start button's first check spoke.
        if (button == QLatin1String("Comenzar"))
            QCOMPARE(f.desktop->messages, QStringList{QStringLiteral("No se encuentra el archivo Nuxa.exe")});
        else
            QCOMPARE(f.desktop->chooserFilters.size(), 1);
    }

    // Unchecking Wave disables the change-extension box before it unchecks it, and rebuilds the
    // line only after the box's own handler has run: seen from inside that nested handler.
    void waveUncheckedDisablesThenUnchecksThenRebuilds()
    {
        WindowFixture f;
        TForm1& w = withInput(f, QStringLiteral("/audio/tema.wav"));
        // Checking Wave enables CambiarExtension, which the next click then checks.
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        QTest::mouseClick(w.CambiarExtension, Qt::LeftButton);
        QVERIFY(w.CambiarExtension->isChecked());
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -riff wave")));

        int nested = 0;
        bool enabledInside = true;
        QString lineInside;
        // Connected after the window's own handlers, so this runs while the Wave handler is still
        // partway through. It sees the state at the moment the box is unchecked.
        connect(w.CambiarExtension, &QCheckBox::toggled, &w, [&] {
            ++nested;
            enabledInside = w.CambiarExtension->isEnabled();
            lineInside = w.Mensajes->toPlainText();
        });
        QTest::mouseClick(w.Wave, Qt::LeftButton);

        QCOMPARE(nested, 1);
        // The box was disabled before its state changed.
        QVERIFY2(!enabledInside, "unchecked while still enabled");
        // The line still has Wave's option, so Wave's rebuild had not run yet.
        QVERIFY2(lineInside.contains(QStringLiteral(" -riff wave")), "the line was rebuilt before the box was unchecked");
        QVERIFY(!w.Mensajes->toPlainText().contains(QStringLiteral(" -riff wave")));
    }

    void checkBoxRules()
    {
        WindowFixture f;
        TForm1& w = withInput(f);

        // Code sets a new state: the handler runs, as for a click, also on a disabled box.
        w.UtVBR->setChecked(true);
        QVERIFY(w.VBR->isEnabled());
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -v 4 ")));

        // The same state again runs nothing: a handler would re-enable the list.
        w.VBR->setEnabled(false);
        // The list was disabled by hand, so it stays disabled only if no handler ran.
        w.UtVBR->setChecked(true);
        QVERIFY(!w.VBR->isEnabled());
        w.VBR->setEnabled(true);

        // The box is disabled, yet the handler still runs: the list goes disabled and -v leaves
        // the line.
        w.UtVBR->setEnabled(false);
        w.UtVBR->setChecked(false);
        QVERIFY(!w.VBR->isEnabled());
        QVERIFY(!w.Mensajes->toPlainText().contains(QStringLiteral(" -v ")));
        w.UtVBR->setEnabled(true);

        // The user's click toggles once, anywhere in the box's rectangle, and the space bar too.
        QSignalSpy toggles(w.Psico, &QCheckBox::toggled);
        // Clicked near the right edge, away from the indicator. The whole rectangle counts.
        QTest::mouseClick(w.Psico, Qt::LeftButton, {}, QPoint(w.Psico->width() - 3, w.Psico->height() / 2));
        QCOMPARE(toggles.count(), 1);
        QVERIFY(!w.Psico->isChecked());
        // Unchecking Psico adds -nopsy; the space bar below checks it again and removes it.
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -nopsy")));
        w.Psico->setFocus();
        QTest::keyClick(w.Psico, Qt::Key_Space);
        QCOMPARE(toggles.count(), 2);
        QVERIFY(!w.Mensajes->toPlainText().contains(QStringLiteral(" -nopsy")));

        // Verificar rebuilds a line that stays the same.
        const QString before = w.Mensajes->toPlainText();
        QTest::mouseClick(w.Verificar, Qt::LeftButton);
        // Unchecked, Verificar puts nothing in the line, so the line is the same as before.
        QVERIFY(!w.Verificar->isChecked());
        QCOMPARE(w.Mensajes->toPlainText(), before);
    }

    void uncheckedVbrKeepsItsQuality()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        QTest::mouseClick(w.UtVBR, Qt::LeftButton);
        w.VBR->setFocus();
        // Down from the default 4 selects 5.
        QTest::keyClick(w.VBR, Qt::Key_Down);
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -v 5 ")));
        // Unchecking disables the list but keeps 5, so checking again brings back -v 5.
        QTest::mouseClick(w.UtVBR, Qt::LeftButton);
        QVERIFY(!w.VBR->isEnabled());
        QCOMPARE(w.VBR->currentText(), QStringLiteral("5"));
        QVERIFY(!w.Mensajes->toPlainText().contains(QStringLiteral(" -v ")));
        QTest::mouseClick(w.UtVBR, Qt::LeftButton);
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -v 5 ")));
    }

    void listRebuildsOnlyOnTheUsersChoice()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        const QString before = w.Mensajes->toPlainText();

        // Changes made from code, including clearing the selection with -1, leave the line as it
        // was.
        w.Formato->setCurrentIndex(2);
        QCOMPARE(w.Mensajes->toPlainText(), before);
        w.Formato->setCurrentIndex(-1);
        QCOMPARE(w.Mensajes->toPlainText(), before);

        // Back to the first item, J-Stereo, so the keys start from a known point. The line still
        // says -m j because no rebuild ran.
        w.Formato->setCurrentIndex(0);
        w.Formato->setFocus();
        QTest::keyClick(w.Formato, Qt::Key_Down);
        QCOMPARE(w.Formato->currentText(), QStringLiteral("Stereo"));
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -m s ")));
        QTest::keyClick(w.Formato, Qt::Key_Down);
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -m m ")));
    }

    void editFiresOnlyForANewText()
    {
        WindowFixture f;
        // A one-letter input is enough to enable the start button.
        TForm1& w = withInput(f, QStringLiteral("a"));
        QVERIFY(w.Comenzar->isEnabled());
        // Disabled by hand, so the button re-enables only if the change handler runs.
        w.Comenzar->setEnabled(false);
        w.Entrada->setText(QStringLiteral("a"));
        QVERIFY2(!w.Comenzar->isEnabled(), "the same text ran EntradaChange");
        w.Entrada->setText(QStringLiteral("b"));
        QVERIFY(w.Comenzar->isEnabled());

        // Each keystroke fires; clearing the input disables the start button and keeps the last line.
        w.Entrada->setFocus();
        w.Entrada->selectAll();
        // Clearing disables the start button but leaves the line built for "b".
        QTest::keyClick(w.Entrada, Qt::Key_Delete);
        QVERIFY(!w.Comenzar->isEnabled());
        QCOMPARE(w.Mensajes->toPlainText(), QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "b")"));
        // Each key press fires, and the trailing space stays inside the quoted name.
        QTest::keyClicks(w.Entrada, QStringLiteral("c "));
        QVERIFY(w.Comenzar->isEnabled());
        QCOMPARE(w.Mensajes->toPlainText(), QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "c ")"));
    }

    void trackBarLabels_data()
    {
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        // Bar positions paired with the label each one must show, covering both ends and
        // neighbouring steps.
        const std::pair<int, const char*> bitrates[] = {{0, "8"}, {2, "18"}, {3, "20"}, {9, "64"}, {10, "96"}, {12, "128"}, {17, "320"}};
        for (const auto& [position, label] : bitrates)
            QTest::addRow("bitrate %d", position) << 1 << position << QString::fromLatin1(label);
        const std::pair<int, const char*> frequencies[] = {{1, "11"}, {4, "22"}, {7, "44"}, {8, "48"}, {0, "8"}};
        for (const auto& [position, label] : frequencies)
            QTest::addRow("frequency %d", position) << 2 << position << QString::fromLatin1(label);
    }

    void trackBarLabels()
    {
        QFETCH(int, bar);
        QFETCH(int, position);
        QFETCH(QString, label);
        WindowFixture f;
        TForm1& w = withInput(f);
        TrackBar* slider = bar == 1 ? w.TrackBar1 : w.TrackBar2;
        QLabel* value = bar == 1 ? w.Bitrate : w.Frecuencia;
        // Walk to the position with the keyboard, as a user would.
        slider->setFocus();
        // Home sets position 0, then each Right key moves one step.
        QTest::keyClick(slider, Qt::Key_Home);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), position);
        QCOMPARE(value->text(), label);
        // The trailing space stops a label from matching as the start of a longer number.
        const QString piece = (bar == 1 ? QStringLiteral("-b ") : QStringLiteral(" -d ")) + label + QLatin1Char(' ');
        QVERIFY(w.Mensajes->toPlainText().contains(piece));
    }

    void trackBarRules()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        QSignalSpy changes(w.TrackBar1, &TrackBar::changed);

        // From code: the current position runs nothing; another one runs the handler once; out of
        // range is clamped first.
        w.Bitrate->setText(QStringLiteral("x"));
        // 12 is already the current position, so no signal fires and the label keeps "x".
        w.TrackBar1->setValue(12);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("x"));
        // 99 is clamped to the maximum, 17, whose label is 320; one signal.
        w.TrackBar1->setValue(99);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(w.TrackBar1->value(), 17);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("320"));
        // -5 is clamped to 0, whose label is 8.
        w.TrackBar1->setValue(-5);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("8"));
        QCOMPARE(changes.count(), 2);

        // From the user: one step, one notification, and a step against the end still notifies.
        w.TrackBar1->setFocus();
        // From 0, PageUp moves one step, to 1.
        QTest::keyClick(w.TrackBar1, Qt::Key_PageUp);
        QCOMPARE(w.TrackBar1->value(), 1);
        QCOMPARE(changes.count(), 3);
        // End moves to 17, one more signal.
        QTest::keyClick(w.TrackBar1, Qt::Key_End);
        QCOMPARE(changes.count(), 4);
        w.Bitrate->setText(QStringLiteral("x"));
        // At the end the key cannot move the bar, but it still notifies and rewrites the label.
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        QCOMPARE(w.TrackBar1->value(), 17);
        QCOMPARE(changes.count(), 5);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("320"));

        // A drag notifies at every position and once more at the release.
        changes.clear();
        // Moving to 0 emits a signal, so the spy is cleared again after it.
        w.TrackBar1->setValue(0);
        changes.clear();
        w.TrackBar1->setSliderDown(true);
        w.TrackBar1->setSliderPosition(1);
        w.TrackBar1->setSliderPosition(2);
        // Positions 1 and 2 and the release each notify, three in all. Position 2 shows 18.
        w.TrackBar1->setSliderDown(false);
        QCOMPARE(changes.count(), 3);
        QCOMPARE(w.Bitrate->text(), QStringLiteral("18"));
    }

    void waveAndChangeExtension()
    {
        WindowFixture f;
        TForm1& w = withInput(f, QStringLiteral("/audio/tema.wav"));
        w.Salida->setText(QStringLiteral("/audio/tema.mp3"));

        // Checking Wave enables CambiarExtension, left unchecked, and adds -riff wave.
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        QVERIFY(w.CambiarExtension->isEnabled());
        QVERIFY(!w.CambiarExtension->isChecked());
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -riff wave ")));

        QTest::mouseClick(w.CambiarExtension, Qt::LeftButton);
        // The old extension joins the name after "_" and .wav is added: tema.mp3 becomes
        // tema_mp3.wav.
        QCOMPARE(w.Salida->text(), QStringLiteral("/audio/tema_mp3.wav"));
        QVERIFY(w.Mensajes->toPlainText().endsWith(QStringLiteral("\"/audio/tema_mp3.wav\"")));

        QSignalSpy extensionClicks(w.CambiarExtension, &QCheckBox::toggled);
        // Unchecking Wave clears the box (one toggle), puts the output name back and drops -riff
        // wave.
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        QCOMPARE(extensionClicks.count(), 1);
        QVERIFY(!w.CambiarExtension->isEnabled());
        QVERIFY(!w.CambiarExtension->isChecked());
        QCOMPARE(w.Salida->text(), QStringLiteral("/audio/tema.mp3"));
        QCOMPARE(w.Mensajes->toPlainText(),
                 QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "/audio/tema.wav" "/audio/tema.mp3")"));

        // Unchecking Wave with the option clear only disables it.
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        extensionClicks.clear();
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        QCOMPARE(extensionClicks.count(), 0);
        QVERIFY(!w.CambiarExtension->isEnabled());
    }

    void everyPieceOfTheLineReachedThroughTheControls()
    {
        WindowFixture f;
        TForm1& w = withInput(f, QStringLiteral("/Audio/pista 1.wav"));
        w.Salida->setText(QStringLiteral("/Audio/pista 1.mp3"));
        // The order is -b, -m, -d, -lpf, then input and output, each in quotes so their spaces
        // stay inside the names.
        QCOMPARE(w.Mensajes->toPlainText(),
                 QStringLiteral(R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "/Audio/pista 1.wav" "/Audio/pista 1.mp3")"));

        // Every option the other way, and no output name.
        w.Salida->clear();
        w.Entrada->setText(QStringLiteral("musica.wav"));
        w.TrackBar1->setFocus();
        // End takes bitrate to position 17, which gives 320.
        QTest::keyClick(w.TrackBar1, Qt::Key_End);
        w.Formato->setFocus();
        // End on Formato selects the last item, which gives -m m.
        QTest::keyClick(w.Formato, Qt::Key_End);
        w.TrackBar2->setFocus();
        // Left from position 8 goes to 7, which gives 44.
        QTest::keyClick(w.TrackBar2, Qt::Key_Left);
        QTest::mouseClick(w.UtVBR, Qt::LeftButton);
        w.VBR->setFocus();
        QTest::keyClick(w.VBR, Qt::Key_Up);
        // Two steps up from 4 give quality 2.
        QTest::keyClick(w.VBR, Qt::Key_Up);
        QTest::mouseClick(w.Psico, Qt::LeftButton);
        QTest::mouseClick(w.Filtro, Qt::LeftButton);
        QTest::mouseClick(w.Wave, Qt::LeftButton);
        QTest::mouseClick(w.Desenfatizar, Qt::LeftButton);
        w.Desenf->setFocus();
        // End on Desenf selects its last item, which gives -emp 5.
        QTest::keyClick(w.Desenf, Qt::Key_End);
        QCOMPARE(w.Mensajes->toPlainText(),
                 QStringLiteral(R"(Nuxa.exe -b 320 -m m -d 44 -v 2 -nopsy -lpf off -riff wave -emp 5 "musica.wav")"));

        // A low bitrate and frequency, with VBR and de-emphasis unchecked but holding values.
        QTest::mouseClick(w.UtVBR, Qt::LeftButton);
        QTest::mouseClick(w.Desenfatizar, Qt::LeftButton);
        QTest::mouseClick(w.Psico, Qt::LeftButton);
        w.Formato->setFocus();
        // Up from the last item selects Stereo.
        QTest::keyClick(w.Formato, Qt::Key_Up);
        w.TrackBar1->setFocus();
        QTest::keyClick(w.TrackBar1, Qt::Key_Home);
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        // Home and two steps give position 2, which gives 18.
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        w.TrackBar2->setFocus();
        QTest::keyClick(w.TrackBar2, Qt::Key_Home);
        // Home and one step give position 1, which gives 11.
        QTest::keyClick(w.TrackBar2, Qt::Key_Right);
        w.Entrada->setText(QStringLiteral("/D/grab.wav"));
        w.Salida->setText(QStringLiteral("/E/salida.wav"));
        QCOMPARE(w.Mensajes->toPlainText(),
                 QStringLiteral(R"(Nuxa.exe -b 18 -m s -d 11 -lpf off -riff wave "/D/grab.wav" "/E/salida.wav")"));
    }

    void linksOpenTheAuthorsAddresses()
    {
        UrlCatcher catcher;
        // Installed before the window is built. The handler is looked up by its slot name.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        WindowFixture f;
        TForm1& w = withInput(f);
        const QString line = w.Mensajes->toPlainText();

        // A click inside the 50 by 50 image.
        QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(25, 25));
        QTest::mouseClick(w.Label4, Qt::LeftButton, {}, QPoint(5, 5));
        // Removed before the checks, so a failed comparison cannot leave the handlers installed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.at(0).scheme(), QStringLiteral("https"));
        QCOMPARE(catcher.opened.at(1).scheme(), QStringLiteral("mailto"));
        QVERIFY(!catcher.opened.at(1).path().isEmpty());
        // Following the links leaves the command line as it was.
        QCOMPARE(w.Mensajes->toPlainText(), line);
        QCOMPARE(w.Image1->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(w.Image1->pixmap().size(), QSize(50, 50));
        QCOMPARE(w.Comenzar->icon().availableSizes().value(0), QSize(32, 32));
        QCOMPARE(w.windowIcon().availableSizes().value(0), QSize(32, 32));
    }

    void uncaughtErrorIsShownAndTheWindowGoesOn()
    {
        WindowFixture f;
        TForm1& w = withInput(f);
        // The fixture's chooser hook throws, so clicking Button1 raises an exception that no
        // handler catches.
        f.desktop->onChoose = [] { throw std::runtime_error("fallo de prueba"); };
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // The exception's text is recorded once as an error, and the window goes on running.
        QCOMPARE(f.desktop->errors, QStringList{QStringLiteral("fallo de prueba")});

        f.desktop->onChoose = nullptr;
        // With the hook removed, the next click behaves normally and rebuilds the line.
        QTest::mouseClick(w.Psico, Qt::LeftButton);
        QVERIFY(w.Mensajes->toPlainText().contains(QStringLiteral(" -nopsy")));
    }
};

// Creates the QApplication and runs every test slot in order. The Q_OBJECT classes in this file
// need the moc output included below.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
