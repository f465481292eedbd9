/*
 * Connects the main window to batch encoding. Names that are dropped or chosen become a pending
 * list of inputs. That list is shown with its planned outputs in a BatchWindow made on first need.
 * A start turns either that list or the single file in Entrada into items for a BatchRunner queue.
 * Every plan goes through nuxa::planBatch beside everything under way: the queue's waiting and
 * running items plus the single runs recorded by track(). The order of a start is encoder check,
 * items, the question about existing outputs, then enqueue. When the queue ends, the list that ran
 * becomes pending again and a notice carries the summary.
 */
#include "batch/batch_control.h"

#include "app/main_window.h"
#include "app/window_text.h"
#include "batch/batch_notice.h"
#include "batch/batch_runner.h"
#include "batch/batch_window.h"
#include "files/file_names.h"
#include "files/substring.h"
#include "options/command_line.h"
#include "run/argument_split.h"
#include "console/encoder_run.h"

#include <QDir>
#include <QTreeWidget>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace {

// Turns the core's UTF-8 strings into QString, the reverse of what toStd() does for the core.
QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Parented to the form, so Qt destroys the controller with the main window; the notice is parented
// to the controller in turn.
BatchControl::BatchControl(TForm1& form)
    : QObject(&form)
    , form_(form)
    , notice_(new BatchNotice(this))
{
    // A new output name or option changes the outputs and the line the list shows.
    connect(form.Salida, &QLineEdit::textChanged, this, &BatchControl::refreshList);
    connect(form.Mensajes, &QPlainTextEdit::textChanged, this, &BatchControl::refreshList);
}

BatchControl::~BatchControl()
{
    // The window is created without a parent in ensureWindow(), so the controller deletes it here;
    // the QPointer is null if it is gone already.
    if (window_)
        delete window_.data();
}

void BatchControl::give(const QStringList& names)
{
    // A single plain file skips the list entirely. A folder, even given alone, still goes through
    // the list below.
    if (names.size() == 1 && !QFileInfo(names.constFirst()).isDir()) {
        pending_.clear();
        // A window that follows a busy queue stays open; only an idle list is closed.
        if (window_ && !(runner_ && runner_->busy()))
            window_->close();
        form_.takeInput(form_.Button1, names.constFirst());
        return;
    }
    std::vector<std::string> given;
    for (const QString& name : names)
        given.push_back(fullNameHere(name).toStdString());
    // batchInputs expands folders, leaves out names that do not exist and counts a repeated file
    // once. An empty result (say, a folder with no audio) leaves the current list untouched.
    std::vector<nuxa::BatchInput> inputs = nuxa::batchInputs(given);
    if (inputs.empty()) {
        form_.desktop_->showMessage(QStringLiteral("No hay archivos de audio que codificar"));
        return;
    }
    // give replaces the whole pending list, unlike add, which appends to it.
    pending_ = std::move(inputs);
    showPending();
}

void BatchControl::add(const QStringList& names)
{
    std::vector<std::string> given;
    for (const QString& name : names)
        given.push_back(fullNameHere(name).toStdString());
    const std::vector<nuxa::BatchInput> inputs = nuxa::batchInputs(given);
    if (inputs.empty()) {
        form_.desktop_->showMessage(QStringLiteral("No hay archivos de audio que codificar"));
        return;
    }
    // What was listed keeps its place and the folder it came from.
    for (const nuxa::BatchInput& input : inputs) {
        // Duplicates are found by comparing the full path string exactly, so the entry already
        // listed keeps its relative name.
        const bool listed = std::any_of(pending_.begin(), pending_.end(),
                                        [&](const nuxa::BatchInput& old) { return old.path == input.path; });
        if (!listed)
            pending_.push_back(input);
    }
    showPending();
}

void BatchControl::chooseFolder(QWidget* owner, bool adding)
{
    const std::optional<QString> folder = form_.desktop_->chooseFolder(owner);
    // No folder means the chooser was dismissed; nothing changes.
    if (!folder)
        return;
    if (adding)
        add({*folder});
    else
        give({*folder});
}

void BatchControl::showPending()
{
    // The first file goes where the input button puts a chosen one, so the line is its line.
    if (!pending_.empty())
        form_.takeInput(form_.Button1, q(pending_.front().path));
    // While a queue is busy, the window is following it (see enqueue), so the pending list is not
    // drawn over it; the window is only brought forward.
    BatchWindow* window = ensureWindow();
    if (!(runner_ && runner_->busy()))
        window->showList(plannedItems(), optionsLine());
    window->show();
    window->raise();
}

void BatchControl::removePending(int row)
{
    // A row out of range, or any removal while a queue is busy, is ignored.
    if (row < 0 || std::size_t(row) >= pending_.size() || (runner_ && runner_->busy()))
        return;
    pending_.erase(pending_.begin() + row);
    // An emptied list shows no rows but keeps the options line; Entrada keeps the file it last
    // received.
    if (pending_.empty()) {
        window_->showList({}, optionsLine());
        return;
    }
    showPending();
    // Selects the row that took the removed one's place, or the new last row. For example, with
    // three files and row 2 removed, two remain and row 1 is selected.
    window_->list()->setCurrentItem(window_->list()->topLevelItem(std::min(row, int(pending_.size()) - 1)));
}

BatchWindow* BatchControl::window() const
{
    return window_;
}

bool BatchControl::takesStart() const
{
    // The list counts as given only while Entrada holds exactly its first path; typing another
    // input sends ¡Comenzar! to the single path unless a queue runs.
    const bool listGiven = !pending_.empty() && form_.Entrada->text() == q(pending_.front().path);
    return listGiven || (runner_ && runner_->busy());
}

QString BatchControl::outputFolder() const
{
    const QString salida = fullNameHere(form_.Salida->text());
    // Only a Salida naming an existing folder counts; otherwise the empty result makes batchOutput
    // put each output beside its input.
    return !salida.isEmpty() && QFileInfo(salida).isDir() ? QDir::cleanPath(salida) : QString();
}

std::vector<nuxa::BatchItem> BatchControl::plannedItems() const
{
    const std::string folder = outputFolder().toStdString();
    std::vector<nuxa::BatchItem> items;
    for (const nuxa::BatchInput& input : pending_) {
        nuxa::BatchItem item;
        item.input = input.path;
        item.shown = input.relative;
        item.output = nuxa::batchOutput(input, form_.CambiarExtension->isChecked(), folder);
        // At least 1, so an empty or unreadable file (size 0) still has a share in the queue's
        // percentage.
        item.weight = std::uint64_t(std::max<qint64>(QFileInfo(q(input.path)).size(), 1));
        items.push_back(std::move(item));
    }
    // Planned beside everything under way, so the list shows as skipped exactly what the queue
    // would refuse.
    return nuxa::planBatch(std::move(items), allUnderWay());
}

std::vector<nuxa::BatchItem> BatchControl::singleRunsUnderWay() const
{
    std::vector<nuxa::BatchItem> found;
    for (const SingleRun& single : singleRuns_) {
        // A destroyed run leaves its QPointer null; such runs and ended ones no longer hold their
        // files.
        if (single.run && !single.run->hasEnded()) {
            nuxa::BatchItem item;
            item.input = single.input.toStdString();
            item.output = single.output.toStdString();
            // Only the names matter to the plan; weight and state keep their defaults.
            found.push_back(std::move(item));
        }
    }
    return found;
}

std::vector<nuxa::BatchItem> BatchControl::allUnderWay() const
{
    std::vector<nuxa::BatchItem> found = singleRunsUnderWay();
    if (runner_) {
        // The queue's waiting and running items.
        const std::vector<nuxa::BatchItem> queued = runner_->queue().underWay();
        found.insert(found.end(), queued.begin(), queued.end());
    }
    return found;
}

std::optional<QString> BatchControl::refusalOfSingle(const QString& input, const QString& output) const
{
    // Empty names raise no refusal here; the single path checks them elsewhere.
    if (input.isEmpty() || output.isEmpty())
        return std::nullopt;
    nuxa::BatchItem item;
    item.input = input.toStdString();
    item.output = output.toStdString();
    const std::vector<nuxa::BatchItem> planned = nuxa::planBatch({item}, allUnderWay());
    // A plan of one item is skipped only because of a conflict with what is under way; its reason
    // is the refusal.
    if (planned.front().state != nuxa::ItemState::Skipped)
        return std::nullopt;
    return q(planned.front().reason);
}

QString BatchControl::optionsLine() const
{
    return form_.Mensajes->line();
}

QStringList BatchControl::switches() const
{
    // The same options for every file: the line built for two stand-in names, less those names.
    nuxa::CommandLineOptions options{form_.currentOptions(), "a", "b"};
    // No line from the current options is a programming error here, hence the exception rather
    // than a message.
    const std::optional<std::string> line = nuxa::buildCommandLine(options);
    if (!line)
        throw std::logic_error("sin línea de órdenes");
    QStringList arguments;
    // The line, less its encoder prefix, is split into arguments as the command line would be.
    for (const std::string& argument : nuxa::splitArguments(nuxa::QuitaEn(*line, nuxa::kEncoderPrefix, true)))
        arguments << q(argument);
    // The last two arguments must be exactly "a" and "b", so dropping them leaves only the
    // switches. For example, [-V, 2, a, b] gives [-V, 2].
    if (arguments.size() < 2 || arguments.mid(arguments.size() - 2) != QStringList{"a", "b"})
        throw std::logic_error("la línea de órdenes no acaba con los nombres de los archivos");
    return arguments.mid(0, arguments.size() - 2);
}

BatchWindow* BatchControl::ensureWindow()
{
    if (!window_) {
        window_ = new BatchWindow;
        window_->setWindowIcon(form_.windowIcon());
        window_->placeBeside(&form_);
        // A dismissed file chooser returns no list and adds nothing.
        connect(window_, &BatchWindow::addFilesAsked, this, [this] {
            if (const std::optional<QStringList> chosen =
                    form_.desktop_->chooseFiles(window_, TForm1::inputFilter(), QStringLiteral("WAV")))
                add(*chosen);
        });
        connect(window_, &BatchWindow::addFolderAsked, this, [this] { chooseFolder(window_, true); });
        connect(window_, &BatchWindow::removeAsked, this, &BatchControl::removePending);
        // A start from the list acts only under the same rule as ¡Comenzar!.
        connect(window_, &BatchWindow::startAsked, this, [this] {
            if (takesStart())
                start();
        });
    }
    return window_;
}

void BatchControl::refreshList()
{
    // takesStart() is also true while a queue is busy, so the busy check is repeated to keep the
    // followed queue on screen.
    if (window_ && !pending_.empty() && takesStart() && !(runner_ && runner_->busy()))
        window_->showList(plannedItems(), optionsLine());
}

void BatchControl::start()
{
    const QString encoder = form_.encoderPath();
    // A missing encoder stops the start before any question is asked.
    if (!form_.encoderInPlace(encoder))
        return;
    const bool listGiven = !pending_.empty() && form_.Entrada->text() == q(pending_.front().path);
    // singleItem() returns nothing when the user declines an overwrite or the input is not a file.
    std::optional<std::vector<nuxa::BatchItem>> items = listGiven ? plannedItems() : singleItem();
    if (!items)
        return;
    std::vector<bool> exists;
    // askAboutExisting fills `exists` with one flag per item, which enqueue reads by index.
    const std::optional<nuxa::ExistingOutputs> answer = askAboutExisting(*items, listGiven, exists);
    if (!answer)
        return;
    enqueue(encoder, std::move(*items), exists, *answer);
}

// One file added to the queue that runs: the single path's names and checks, and the queue's
// plan, so that a file it may not run is listed with its reason and asked nothing about.
std::optional<std::vector<nuxa::BatchItem>> BatchControl::singleItem()
{
    const QString input = fullNameHere(form_.Entrada->text());
    const QString output = fullNameHere(form_.Salida->text());
    // An empty Salida gives the output name derived from the input, as the single path derives it.
    const QString written = output.isEmpty() ? q(nuxa::derivedOutputName(input.toStdString())) : output;
    nuxa::BatchItem item;
    item.input = input.toStdString();
    item.output = written.toStdString();
    item.weight = std::uint64_t(std::max<qint64>(QFileInfo(input).size(), 1));
    std::vector<nuxa::BatchItem> planned = nuxa::planBatch({item}, allUnderWay());
    // A refused file is queued as it stands, skipped with its reason, with no overwrite or input
    // questions.
    if (planned.front().state == nuxa::ItemState::Skipped)
        return planned;
    // The single path asks its own overwrite question, and only when Verificar is checked.
    if (form_.Verificar->isChecked() && QFileInfo(written).isFile()
        && !form_.desktop_->confirm(QStringLiteral("El archivo de salida ya existe. ¿Lo sobreescribo?")))
        return std::nullopt;
    if (!form_.inputIsAFile(input))
        return std::nullopt;
    return planned;
}

// The one question, about every output that exists of the files that may run; `exists` says
// which. Nothing when the user stops.
std::optional<nuxa::ExistingOutputs> BatchControl::askAboutExisting(const std::vector<nuxa::BatchItem>& items,
                                                                    bool listGiven, std::vector<bool>& exists)
{
    QStringList existing;
    // Skipped items are never flagged, so the question names only outputs that would really be
    // written.
    exists.assign(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString output = q(items[i].output);
        if (items[i].state != nuxa::ItemState::Skipped && QFileInfo(output).isFile()) {
            exists[i] = true;
            existing << output;
        }
    }
    nuxa::ExistingOutputs answer = nuxa::ExistingOutputs::OverwriteAll;
    // The answer stays OverwriteAll when the start is a single file (which already asked), when
    // Verificar is off, or when no output exists.
    if (listGiven && form_.Verificar->isChecked() && !existing.isEmpty())
        answer = form_.desktop_->askAboutExisting(existing);
    if (answer == nuxa::ExistingOutputs::Stop)
        return std::nullopt;
    return answer;
}

void BatchControl::enqueue(const QString& encoder, std::vector<nuxa::BatchItem> items, const std::vector<bool>& exists,
                           nuxa::ExistingOutputs answer)
{
    const QStringList arguments = switches();
    // With a busy queue, the new items join it; otherwise a fresh runner replaces the last one.
    const bool adding = runner_ && runner_->busy();
    BatchWindow* window = ensureWindow();
    if (!adding) {
        // Each batch its own queue, so its percentage counts its own files only.
        if (runner_)
            runner_->deleteLater();
        runner_ = new BatchRunner(encoder, form_.programFolder(), this);
        connect(runner_, &BatchRunner::finished, this, &BatchControl::queueEnded);
        window->follow(runner_, optionsLine());
        // ran_ restarts with each new queue. Pending is empty on a single start, so ran_ gains
        // only list inputs.
        ran_.clear();
    }
    ran_.insert(ran_.end(), pending_.begin(), pending_.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With SkipExisting, those items still enter the queue so that the list shows them, as
        // Omitido with this reason.
        if (exists[i] && answer == nuxa::ExistingOutputs::SkipExisting) {
            items[i].state = nuxa::ItemState::Skipped;
            items[i].reason = "la salida ya existe";
        }
    }
    // The queue plans them once more beside what runs now, itself the last word on what may run.
    runner_->addAll(std::move(items), arguments, singleRunsUnderWay());
    // Emptying pending makes takesStart() depend on the busy queue alone.
    pending_.clear();
    window->show();
    window->raise();
}

void BatchControl::waitWhileWritten(const QString& output)
{
    // Loops because another tracked run may still be writing the same output once the first one
    // ends.
    for (;;) {
        const auto writer = std::find_if(singleRuns_.begin(), singleRuns_.end(), [&](const SingleRun& single) {
            return single.run && !single.run->hasEnded() && single.output == output;
        });
        if (writer == singleRuns_.end())
            return;
        QEventLoop wait;
        connect(writer->run, &EncoderRun::ended, &wait, &QEventLoop::quit);
        // A nested event loop: the interface keeps handling events, and other signals are
        // delivered during the wait.
        wait.exec();
    }
}

void BatchControl::track(EncoderRun* run, const QString& input, const QString& output)
{
    // Ended or destroyed runs are pruned before each addition, so the vector holds only the latest
    // run plus those still live.
    singleRuns_.erase(std::remove_if(singleRuns_.begin(), singleRuns_.end(),
                                     [](const SingleRun& single) { return !single.run || single.run->hasEnded(); }),
                      singleRuns_.end());
    singleRuns_.push_back({run, input, output});
}

void BatchControl::queueEnded()
{
    // The list that ran stays given: ¡Comenzar! (or the list's "Comenzar") runs it again, with the
    // one question about the outputs it has just written, rather than its first file alone.
    if (pending_.empty())
        pending_ = ran_;
    const nuxa::BatchQueue& queue = runner_->queue();
    const QString summary = q(nuxa::batchSummary(queue));
    // A click on the notice brings the list forward, where each file's end can be read.
    notice_->send(summary, window_ ? static_cast<QWidget*>(window_.data()) : &form_);
    emit batchFinished(summary);
}
