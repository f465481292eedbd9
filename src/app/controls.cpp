#include "app/controls.h"

#include <QMouseEvent>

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
