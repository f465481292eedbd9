#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Places a top-level window's outer frame in the middle of the desktop (the area of all monitors,
// measured from the primary monitor's corner) when it is first shown. Some window managers frame
// and place a window only after it is mapped, and a dialog may settle its size only as it shows,
// so every move the window manager makes is answered until the framed window has stayed in its
// place for a short quiet spell: for a moment only, so that the user's own moves are never undone.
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
    // Stops answering moves once the window is framed and in its place.
    void settle();
    void stopWatching();

    QWidget* window_;
    bool shown_ = false;
    QTimer quiet_;
    QTimer graceOver_;
};
