#include "run/encoder_console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
// Bounds the memory of a run that prints without end; a console forgets old lines too.
constexpr int maximumLines = 5000;
} // namespace

EncoderConsole::EncoderConsole(const QString& title)
{
    setWindowTitle(title);
    // The main window's close must not wait for this one; the program's end follows the runs.
    setAttribute(Qt::WA_QuitOnClose, false);

    output_ = new QPlainTextEdit(this);
    output_->setObjectName(QStringLiteral("salida"));
    output_->setReadOnly(true);
    output_->setUndoRedoEnabled(false);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setMaximumBlockCount(maximumLines);
    output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    status_ = new QLabel(QStringLiteral("En ejecución…"), this);
    status_->setObjectName(QStringLiteral("estado"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(output_);
    layout->addWidget(status_);

    const QFontMetrics metrics(output_->font());
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * 82, metrics.lineSpacing() * 18);
}

void EncoderConsole::appendOutput(const QByteArray& bytes)
{
    display(console_.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

void EncoderConsole::showEnding(const QString& ending)
{
    display(console_.finish());
    status_->setText(ending);
}

QString EncoderConsole::outputText() const
{
    return output_->toPlainText();
}

QString EncoderConsole::statusText() const
{
    return status_->text();
}

void EncoderConsole::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

// The document's last block always holds the line under the console's cursor: it is rewritten in
// place, and each ended line becomes a block of its own before it.
void EncoderConsole::display(const nuxa::ConsoleText::Update& update)
{
    QScrollBar* bar = output_->verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();

    QTextCursor cursor(output_->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    bool first = true;
    auto putLine = [&](const std::string& line) {
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertText(QString::fromStdString(line));
    };
    for (const std::string& line : update.endedLines)
        putLine(line);
    putLine(update.currentLine);
    cursor.endEditBlock();

    if (followEnd)
        bar->setValue(bar->maximum());
}
