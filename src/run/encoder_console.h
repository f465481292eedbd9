#pragma once

#include "run/console_text.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The encoder's own window: what a console window is to a command-line program on the original
// platform. It shows the encoder's output live and, once the encoder has ended, how it ended.
class EncoderConsole : public QWidget {
    Q_OBJECT
public:
    explicit EncoderConsole(const QString& title);

    void appendOutput(const QByteArray& bytes);
    void showEnding(const QString& ending);

    // What the user reads: the encoder's output, and the line below it.
    QString outputText() const;
    QString statusText() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void display(const nuxa::ConsoleText::Update& update);

    nuxa::ConsoleText console_;
    QPlainTextEdit* output_ = nullptr;
    QLabel* status_ = nullptr;
};
