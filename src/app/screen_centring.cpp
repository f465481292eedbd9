#include "app/screen_centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// A loaded window manager may place a new window well after it first showed it in our place;
// the window counts as placed once no move has come for this long.
constexpr int kQuietMs = 400;
// However busy the desktop, the user's moves are never answered after this.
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
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &ScreenCentring::settle);
    graceOver_.setSingleShot(true);
    graceOver_.setInterval(kFramingGraceMs);
    connect(&graceOver_, &QTimer::timeout, this, &ScreenCentring::stopWatching);
}

bool ScreenCentring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Show && !shown_) {
        shown_ = true;
        place();
        if (QWindow* handle = window_->windowHandle()) {
            handle->installEventFilter(this);
            graceOver_.start();
            quiet_.start();
        }
        return false;
    }
    QWindow* handle = window_->windowHandle();
    if (watched == handle && (event->type() == QEvent::Expose || event->type() == QEvent::Move)) {
        place();
        quiet_.start();
    }
    return false;
}

void ScreenCentring::settle()
{
    // Not yet framed, or moved since: the window manager's next move restarts the quiet spell.
    QWindow* handle = window_->windowHandle();
    if (!handle || handle->frameMargins().isNull() || place())
        return;
    stopWatching();
}

void ScreenCentring::stopWatching()
{
    quiet_.stop();
    graceOver_.stop();
    if (QWindow* handle = window_->windowHandle())
        handle->removeEventFilter(this);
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
