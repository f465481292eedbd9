#include "console/encoder_console.h"

#include "console/owner_placement.h"
#include "console/result_box.h"
#include "run/platform.h"
#include "run/progress_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Bounds the memory of a run that prints without end; a console forgets old lines too. With the
// rows' own bound this keeps at most a few megabytes of text.
constexpr int maximumLines = 5000;
// Room for our encoder's lines of the run (its status line, its summary: under 80 columns) with
// some to spare; its first line, which names both files, wraps. Never wider than a share of the
// screen, so that on a usual screen it finds room beside the main window.
constexpr int columns = 100;
constexpr double widestShareOfScreen = 0.45;
constexpr int rows = 9;
constexpr int minimumRows = 4;

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
} // namespace

namespace {

// Why the opener did not start: not found where a start looks for it, or what the system says of
// the file found (Qt's own text is in English).
std::string openerStartReason(const std::string& program)
{
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (found.isEmpty())
        return nuxa::folderOpenerStartReason(program, false, 0);
    const nuxa::platform::StartProblem problem =
        nuxa::platform::findStartProblem(QFile::encodeName(found).toStdString(), QDir::currentPath().toStdString());
    return nuxa::folderOpenerStartReason(program, true, problem.errnum);
}

// To assistive technology the console is a window of its own, not a pane.
QAccessibleInterface* consoleAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String("EncoderConsole"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

EncoderConsole::EncoderConsole(const QString& programName, const QString& inputName, const QWidget* owner)
    : owner_(owner), programName_(programName.toStdString()), inputName_(inputName.toStdString())
{
    static const bool accessibleKindInstalled = [] {
        QAccessible::installFactory(consoleAccessible);
        return true;
    }();
    (void)accessibleKindInstalled;
    setWindowTitle(text(nuxa::consoleTitle(programName_, inputName_, std::nullopt)));
    // Like the main window, this one keeps the program alive while it is open (Qt::WA_QuitOnClose
    // stays on): closing the main window during a run must not take the run's result with it.
    buildLayout();
    connect(button_, &QPushButton::clicked, this, &EncoderConsole::buttonClicked);
    connect(openFolder_, &QPushButton::clicked, this, &EncoderConsole::openFolder);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, button_, &QPushButton::click);

    const QFontMetrics metrics(output_->font());
    const int widest = static_cast<int>(screen()->availableGeometry().width() * widestShareOfScreen);
    resize(std::max(std::min(metrics.horizontalAdvance(QLatin1Char('M')) * columns + 40, widest),
                    minimumSizeHint().width()),
           metrics.lineSpacing() * rows + sizeHint().height());
}

void EncoderConsole::buildLayout()
{
    output_ = new QPlainTextEdit(this);
    output_->setReadOnly(true);
    output_->setUndoRedoEnabled(false);
    // Wrapped at the window's width: a long name never needs a horizontal bar.
    output_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    output_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    output_->setMaximumBlockCount(maximumLines);
    output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    output_->setMinimumHeight(QFontMetrics(output_->font()).lineSpacing() * minimumRows);
    output_->setAccessibleName(QStringLiteral("Salida del codificador"));

    // Busy until the encoder's status line says how far it is.
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setFormat(QStringLiteral("%p %"));
    bar_->setAccessibleName(QStringLiteral("Progreso"));
    timeLeft_ = new QLabel(this);
    result_ = new ResultBox(this);
    status_ = new QLabel(QStringLiteral("En ejecución…"), this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(true);
    reason_ = new QLabel(this);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reason_->setTextFormat(Qt::PlainText);
    reason_->setWordWrap(true);
    reason_->hide();
    folderNote_ = new QLabel(this);
    folderNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    folderNote_->setTextFormat(Qt::PlainText);
    folderNote_->setWordWrap(true);
    folderNote_->hide();
    openFolder_ = new QPushButton(QStringLiteral("Abrir carpeta"), this);
    openFolder_->setToolTip(QStringLiteral("Muestra la carpeta del archivo de salida"));
    openFolder_->hide();
    button_ = new QPushButton(QStringLiteral("Cancelar"), this);
    button_->setToolTip(QStringLiteral("Detiene el codificador"));

    auto* progress = new QHBoxLayout;
    progress->addWidget(bar_, 1);
    progress->addWidget(timeLeft_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openFolder_);
    buttons->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(output_, 1);
    layout->addLayout(progress);
    result_->hold({status_, reason_});
    layout->addWidget(result_);
    layout->addWidget(folderNote_);
    layout->addLayout(buttons);
}

void EncoderConsole::showRunning(int othersRunning)
{
    if (owner_) {
        setWindowIcon(owner_->windowIcon());
        // Runs that overlap step their windows apart, so none hides another.
        placeBeside(owner_, othersRunning);
    }
    show();
}

void EncoderConsole::appendOutput(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const auto update = console_.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    errorLine_.shown(update);
    display(update);
    if (!ended_)
        follow(update);
}

void EncoderConsole::showEnding(const nuxa::RunEnding& ending, const QString& outputFile, double seconds)
{
    const nuxa::ConsoleText::Update last = console_.finish();
    display(last);
    errorLine_.finish(last);
    ended_ = true;
    showPercent(std::nullopt);
    timeLeft_->clear();
    if (bar_->maximum() == 0)
        bar_->setRange(0, 100);
    QString summary = text(nuxa::describeEnding(ending));
    const QFileInfo output(outputFile);
    if (ending.succeeded()) {
        bar_->setValue(100);
        if (!outputFile.isEmpty() && output.isFile()) {
            summary += QLatin1Char('\n') +
                       text(nuxa::describeOutput(output.fileName().toStdString(),
                                                 static_cast<std::uint64_t>(output.size()), seconds));
            outputFolder_ = output.absolutePath();
            openFolder_->show();
        }
    } else if (!ending.cancelled) {
        QPalette failure = status_->palette();
        failure.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
        status_->setPalette(failure);
        // After a signal only an "Error:" line says why: the first line is then whatever the
        // encoder was saying when it was stopped.
        if (const std::optional<std::string> reason = errorLine_.line(ending.kind == nuxa::RunEnding::Kind::Exited)) {
            reason_->setText(text(*reason));
            reason_->show();
            scrollToLine(reason_->text());
        }
    }
    status_->setText(summary);
    button_->setText(QStringLiteral("Cerrar"));
    button_->setToolTip(QString());
    button_->setEnabled(true);
    button_->setDefault(true);
    button_->setFocus();
    result_->announce();
}

void EncoderConsole::placeBeside(const QWidget* owner, int cascade)
{
    placeBesideOwner(*this, owner, cascade);
}

QString EncoderConsole::outputText() const
{
    return output_->toPlainText();
}

QString EncoderConsole::timeLeftText() const
{
    return timeLeft_->text();
}

QString EncoderConsole::statusText() const
{
    return status_->text();
}

QString EncoderConsole::reasonText() const
{
    return reason_->isVisibleTo(this) ? reason_->text() : QString();
}

// The last block that reads `line` goes to the top of the view, with what the program printed after
// it (a usage text, say) below.
void EncoderConsole::scrollToLine(const QString& line)
{
    for (QTextBlock block = output_->document()->lastBlock(); block.isValid(); block = block.previous()) {
        if (block.text() != line)
            continue;
        QTextCursor cursor(block);
        output_->setTextCursor(cursor);
        output_->verticalScrollBar()->setValue(block.firstLineNumber());
        return;
    }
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
        cursor.insertText(text(line));
    };
    for (const std::string& line : update.endedLines)
        putLine(line);
    putLine(update.currentLine);
    cursor.endEditBlock();

    if (followEnd)
        bar->setValue(bar->maximum());
}

// The newest status line of the chunk: the one under the cursor, else the last one ended.
void EncoderConsole::follow(const nuxa::ConsoleText::Update& update)
{
    std::optional<nuxa::ProgressLine> reading = nuxa::readProgressLine(update.currentLine);
    for (auto line = update.endedLines.rbegin(); !reading && line != update.endedLines.rend(); ++line)
        reading = nuxa::readProgressLine(*line);
    // Without a total (an input whose length the encoder cannot tell) the bar stays busy.
    if (!reading || !reading->framesTotal)
        return;
    const int percent = reading->wholePercent();
    if (bar_->maximum() == 0)
        bar_->setRange(0, 100);
    bar_->setValue(percent);
    timeLeft_->setText(text(nuxa::timeLeftText(reading->secondsLeft)));
    showPercent(percent);
}

void EncoderConsole::showPercent(std::optional<int> percent)
{
    if (percent == percent_ && !windowTitle().isEmpty())
        return;
    percent_ = percent;
    setWindowTitle(text(nuxa::consoleTitle(programName_, inputName_, percent)));
}

void EncoderConsole::buttonClicked()
{
    if (ended_) {
        close();
        return;
    }
    button_->setEnabled(false);
    status_->setText(QStringLiteral("Cancelando…"));
    emit cancelRequested();
}

// The opener is run and waited for, since only its exit code tells whether a file manager showed
// the folder (without one, xdg-open says so on its standard error alone). It belongs to no window:
// an opener that runs the file manager in its own process until that ends outlives this window
// rather than be killed with it.
void EncoderConsole::openFolder()
{
    const std::vector<std::string> command = nuxa::platform::showFolderCommand(QDir::toNativeSeparators(outputFolder_).toStdString());
    auto* opener = new QProcess;
    opener->setProgram(QString::fromStdString(command.front()));
    QStringList arguments;
    for (auto argument = command.begin() + 1; argument != command.end(); ++argument)
        arguments << QString::fromStdString(*argument);
    opener->setArguments(arguments);
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    const std::string& program = command.front();
    connect(opener, &QProcess::errorOccurred, this, [this, opener, program](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        folderNotOpened(text(openerStartReason(program)));
        opener->deleteLater();
    });
    connect(opener, &QProcess::finished, this, [this, opener, program](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
            folderNote_->hide();
            return;
        }
        // A crash's exit code is the signal's number, as the run's ending counts it.
        const nuxa::RunEnding ending{status == QProcess::NormalExit ? nuxa::RunEnding::Kind::Exited
                                                                     : nuxa::RunEnding::Kind::Signalled,
                                     code};
        const QString said = QString::fromLocal8Bit(opener->readAllStandardError());
        folderNotOpened(text(nuxa::folderOpenerReason(program, ending, said.toStdString())));
    });
    connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    opener->start();
}

void EncoderConsole::folderNotOpened(const QString& reason)
{
    folderNote_->setText(text(nuxa::describeFolderOpenFailure(QDir::toNativeSeparators(outputFolder_).toStdString(),
                                                              reason.toStdString())));
    folderNote_->show();
}

QString EncoderConsole::folderNoteText() const
{
    return folderNote_->isVisibleTo(this) ? folderNote_->text() : QString();
}
