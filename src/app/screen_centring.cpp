#include "app/screen_centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kFramingGraceMs = 10000;

} // namespace

void ScreenCentring::centreWhenShown(QWidget* window)
{
    new ScreenCentring(window);
}

ScreenCentring::ScreenCentring(QWidget* window)
    : QObject(window)
    , window_(window)
{
    // A dialog not marked as placed would place itself as it shows, after this placement.
    window_->setAttribute(Qt::WA_Moved);
    window_->installEventFilter(this);
}

bool ScreenCentring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Show && !shown_) {
        shown_ = true;
        place();
        if (QWindow* handle = window_->windowHandle()) {
            handle->installEventFilter(this);
            QTimer::singleShot(kFramingGraceMs, this, [this] {
                if (QWindow* framed = window_->windowHandle())
                    framed->removeEventFilter(this);
            });
        }
        return false;
    }
    QWindow* handle = window_->windowHandle();
    if (watched == handle && (event->type() == QEvent::Expose || event->type() == QEvent::Move)) {
        // Done once the framed window is seen in its place; until then every move the window
        // manager makes is answered.
        if (!place() && !handle->frameMargins().isNull())
            handle->removeEventFilter(this);
    }
    return false;
}

bool ScreenCentring::place()
{
    // The native window is asked directly: the widget's idea of its frame can lag behind.
    QWindow* handle = window_->windowHandle();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect desktop = primary->virtualGeometry();
    const QSize outer = window_->size().grownBy(handle ? handle->frameMargins() : QMargins());
    const int left = std::max(0, (desktop.width() - outer.width()) / 2);
    const int top = std::max(0, (desktop.height() - outer.height()) / 2);
    const QPoint place = primary->geometry().topLeft() + QPoint(left, top);
    if (!handle) {
        window_->move(place);
        return true;
    }
    if (handle->framePosition() == place)
        return false;
    handle->setFramePosition(place);
    return true;
}
