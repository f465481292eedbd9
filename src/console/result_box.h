#pragma once

#include <QWidget>

// A box whose labels say how something ended, which a screen reader says when it comes. To
// assistive technology the box is a notification: a reader (Orca) speaks a notification's labels
// when it is shown, and announce() tells it is shown anew once its labels hold the result. Qt 6.4's
// AT-SPI bridge has no announcement of its own, and a reader ignores the text changes of a label.
class ResultBox : public QWidget {
    Q_OBJECT
public:
    explicit ResultBox(QWidget* parent = nullptr);

    // Lays `labels` out one under the other, inside the box.
    void hold(std::initializer_list<QWidget*> labels);
    void announce();
};
