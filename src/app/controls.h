#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <optional>
#include <vector>

// The window's controls, each keeping the event promises the handlers are written against.

// A check box that toggles on a click anywhere in its rectangle, not only on its box and text.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override;
};

// A slider whose changed() fires for every change of its value, from code or from the user,
// and also for each of the user's scroll actions that leaves the value where it was (the last
// notification of a drag, a step against an end).
//
// To assistive technology (a screen reader) the bar holds the value its label shows, with its unit
// ("128 kbps"), and not its position: setValueLabel() names the label, the unit and the table of
// values behind the positions, and announceValue() tells that the label has changed.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

    void setValueLabel(const QLabel* label, const QString& unit, std::vector<int> values);
    // "128 kbps"; empty while the label is.
    QString valueText() const;
    // The label's number, or none when it holds no whole number.
    std::optional<int> labelValue() const;
    const std::vector<int>& values() const { return values_; }
    void announceValue();

signals:
    void changed();

private:
    const QLabel* valueLabel_ = nullptr;
    QString unit_;
    std::vector<int> values_;
};

// Makes the window's own kinds known to assistive technology: the main window as a window (not a
// plain pane), each TrackBar by its value, each DropDownList by its caption. Called once, before the first window is built.
void installAccessibleKinds();

// A drop-down list whose face shows its item on the window colour, as an edit does, while
// enabled; the arrow beside it keeps the button face. To assistive technology its name carries its
// caption and the item shown, and each change of the item is told as a change of name.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

    // "Formato de salida: Stereo"; the caption alone while no item is shown.
    static QString spokenName(const QComboBox* list);

private:
    void announceValue();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A push button with a picture: the glyph left of the caption with a fixed space between them,
// and the two centred together on the button (Qt's own buttons leave a fixed 4 px).
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    static constexpr int kSpacing = 10;

    QRect glyphRect() const;
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that reports mouse clicks.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The read-only box that shows the command line, with room for a heading inside its frame.
class CommandLineBox : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

    // Moves `heading` into the top of the frame, above the text.
    void setHeading(QLabel* heading);

    // Replaces the whole text; the same text again changes nothing (keeps a selection in place).
    void setLine(const QString& line);
    // The line exactly as it was set. The document's own text is no copy of it: it gives a
    // no-break space back as a blank, and line and paragraph separators and CR as line feeds.
    const QString& line() const { return line_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHeading();

    QLabel* heading_ = nullptr;
    QString line_;
};
