#include "app/controls.h"

#include <QMouseEvent>
#include <QStylePainter>

bool CheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

TrackBar::TrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    connect(this, &QSlider::valueChanged, this, &TrackBar::changed);
    // A user action emits actionTriggered() just before the new value is applied. When that
    // value is the current one no valueChanged() follows, so the action is reported here.
    connect(this, &QSlider::actionTriggered, this, [this] {
        if (sliderPosition() == value())
            emit changed();
    });
    connect(this, &QSlider::sliderReleased, this, &TrackBar::changed);
}

void DropDownList::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The styles paint a list's whole face with the button colour: the field and the arrow are
    // painted apart, the field with the window colour in the place of the button's.
    QStyleOptionComboBox field = option;
    field.subControls &= ~QStyle::SC_ComboBoxArrow;
    if (isEnabled())
        field.palette.setBrush(QPalette::Button, field.palette.brush(QPalette::Base));
    painter.drawComplexControl(QStyle::CC_ComboBox, field);
    QStyleOptionComboBox arrow = option;
    arrow.subControls = QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, arrow);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QRect GlyphButton::glyphRect() const
{
    const int width = iconSize().width() + kSpacing + fontMetrics().horizontalAdvance(text());
    const QPoint topLeft((this->width() - width) / 2, (height() - iconSize().height()) / 2);
    return QRect(topLeft, iconSize());
}

QRect GlyphButton::captionRect() const
{
    const QRect glyph = glyphRect();
    return QRect(glyph.right() + 1 + kSpacing, 0, fontMetrics().horizontalAdvance(text()), height());
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QPoint shift;
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        shift = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap(glyphRect().translated(shift), icon().pixmap(iconSize(), devicePixelRatio(), mode));
    painter.drawItemText(captionRect().translated(shift), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         palette(), isEnabled(), text(), QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void CommandLineBox::setHeading(QLabel* heading)
{
    heading_ = heading;
    heading_->setParent(this);
    heading_->setAutoFillBackground(false);
    heading_->show();
    setViewportMargins(0, heading_->sizeHint().height(), 0, 0);
    placeHeading();
}

void CommandLineBox::setLine(const QString& line)
{
    if (line == line_)
        return;
    line_ = line;
    setPlainText(line);
}

void CommandLineBox::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeHeading();
}

void CommandLineBox::placeHeading()
{
    if (!heading_)
        return;
    // Over the text alone: the scroll bar beside it runs up the whole height of the box.
    const QRect text = viewport()->geometry();
    heading_->setGeometry(text.left(), contentsRect().top(), text.width(), heading_->sizeHint().height());
}
