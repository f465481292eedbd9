#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The notice at the end of a batch, when none of the program's windows is active: a desktop
// notification through the freedesktop notification service on the session bus. Clicking it
// brings the window forward. Where no bus or no notification service runs, nothing happens and
// nothing is reported: the list's own last line says the same.
class BatchNotice : public QObject {
    Q_OBJECT
public:
    explicit BatchNotice(QObject* parent = nullptr);

    // Sends `text` unless one of the program's windows is active; a click on it shows `window`.
    void send(const QString& text, QWidget* window);

    // Whether one of the program's windows is active; the desktop's answer unless replaced (tests
    // on a platform with no desktop behind it).
    void setActiveCheck(std::function<bool()> check) { active_ = std::move(check); }

    // The number the service gave the last notice, 0 before it answered.
    uint lastId() const { return lastId_; }

signals:
    // The service has the notice (its number in lastId()).
    void delivered();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    std::function<bool()> active_;
    QPointer<QWidget> window_;
    uint lastId_ = 0;
    bool listening_ = false;
};
