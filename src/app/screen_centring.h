#pragma once

#include <QObject>

class QWidget;

// Places a top-level window's outer frame in the middle of the desktop (the area of all monitors,
// measured from the primary monitor's corner) when it is first shown. Some window managers frame
// a window only after it is mapped, and a dialog may settle its size only as it shows, so the
// placement is made again while the frame and the size settle: for a moment only, so that the
// user's own moves are never undone.
class ScreenCentring : public QObject {
public:
    // Centres `window` at its first showing; the placement lives as the window's child.
    static void centreWhenShown(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenCentring(QWidget* window);
    // Moves the window to the middle; false when it already was there.
    bool place();

    QWidget* window_;
    bool shown_ = false;
};
