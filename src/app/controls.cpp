#include "app/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStylePainter>

#include <cstdlib>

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

void TrackBar::setValueLabel(const QLabel* label, const QString& unit, std::vector<int> values)
{
    valueLabel_ = label;
    unit_ = unit;
    values_ = std::move(values);
}

QString TrackBar::valueText() const
{
    if (!valueLabel_ || valueLabel_->text().isEmpty())
        return QString();
    return valueLabel_->text().trimmed() + QLatin1Char(' ') + unit_;
}

std::optional<int> TrackBar::labelValue() const
{
    bool ok = false;
    const int value = valueLabel_ ? valueLabel_->text().trimmed().toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

void TrackBar::announceValue()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, labelValue().value_or(0));
    QAccessible::updateAccessibility(&event);
}

namespace {

// A TrackBar as a slider over the values its label shows: 8 to 320 kbps, not positions 0 to 17.
class TrackBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackBarAccessible(TrackBar* bar)
        : QAccessibleWidget(bar, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // The value with its unit also stands first in the description, for a reader that speaks
        // the number alone.
        if (kind == QAccessible::Value)
            return bar()->valueText();
        if (kind == QAccessible::Description) {
            const QString hint = QAccessibleWidget::text(QAccessible::Description);
            return hint.isEmpty() ? bar()->valueText() : bar()->valueText() + QStringLiteral(". ") + hint;
        }
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override
    {
        const std::optional<int> value = bar()->labelValue();
        return value ? QVariant(*value) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        const std::vector<int>& values = bar()->values();
        if (values.empty())
            return;
        // The position of the nearest value of the table.
        const int wanted = value.toInt();
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < values.size(); ++i) {
            if (std::abs(values[i] - wanted) < std::abs(values[nearest] - wanted))
                nearest = i;
        }
        bar()->setValue(static_cast<int>(nearest));
    }
    QVariant maximumValue() const override { return bar()->values().empty() ? QVariant() : QVariant(bar()->values().back()); }
    QVariant minimumValue() const override { return bar()->values().empty() ? QVariant() : QVariant(bar()->values().front()); }
    QVariant minimumStepSize() const override { return 0; }

private:
    TrackBar* bar() const { return static_cast<TrackBar*>(widget()); }
};

// A drop-down list named by its caption and the item shown ("Formato de salida: Stereo"). Qt's own
// interface for a list on Linux takes the item shown as the name ("4"), leaving the caption to a
// relation that not every reader follows; and Qt 6.4's AT-SPI bridge carries neither the value nor a
// selection of a list, so the name is the one text a reader gets of it. Its one child is the open list.
class DropDownListAccessible : public QAccessibleWidget {
public:
    explicit DropDownListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return list()->accessibleName().isEmpty() ? list()->currentText() : DropDownList::spokenName(list());
        if (kind == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return list()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && list()->view() ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && list()->view() && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* accessibleKind(const QString& key, QObject* object)
{
    if (key == QLatin1String("DropDownList"))
        return new DropDownListAccessible(static_cast<QComboBox*>(object));
    if (key == QLatin1String("TrackBar"))
        return new TrackBarAccessible(static_cast<TrackBar*>(object));
    if (key == QLatin1String("TForm1"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleKinds()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleKind);
        return true;
    }();
    (void)installed;
}

DropDownList::DropDownList(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &DropDownList::announceValue);
}

QString DropDownList::spokenName(const QComboBox* list)
{
    if (list->currentText().isEmpty())
        return list->accessibleName();
    return list->accessibleName() + QStringLiteral(": ") + list->currentText();
}

void DropDownList::announceValue()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleValueChangeEvent value(this, currentText());
    QAccessible::updateAccessibility(&value);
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
