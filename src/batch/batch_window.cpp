#include "batch/batch_window.h"

#include "app/desktop.h"
#include "batch/batch_runner.h"
#include "console/owner_placement.h"
#include "console/result_box.h"
#include "run/run_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("Archivos a codificar");
const QString kClose = QStringLiteral("Ce&rrar");
const QString kCancel = QStringLiteral("Ca&ncelar");

QString q(const std::string& text) { return QString::fromStdString(text); }

enum Column { InputColumn, OutputColumn, StateColumn };

// A row reads short: the input below the folder it came from ("CD1/01.wav", not a bare name two
// rows may share), and the output so too when it goes beside its input; the full names are in the
// tips and in what a screen reader is told.
void setNames(QTreeWidgetItem* row, const nuxa::BatchItem& item)
{
    const QString input = q(item.input);
    const QString output = q(item.output);
    const QFileInfo in(input);
    const QFileInfo out(output);
    const QString shown = item.shown.empty() ? in.fileName() : q(item.shown);
    const QString folder = QFileInfo(shown).path();
    const QString beside = folder == QLatin1String(".") ? out.fileName() : folder + QLatin1Char('/') + out.fileName();
    row->setText(InputColumn, shown);
    row->setText(OutputColumn, out.absolutePath() == in.absolutePath() ? beside : output);
    for (const auto& [column, full] : {std::pair{InputColumn, input}, std::pair{OutputColumn, output}}) {
        row->setToolTip(column, full);
        row->setData(column, Qt::AccessibleTextRole, full);
    }
}

void setState(QTreeWidgetItem* row, const nuxa::BatchItem& item, const QString& state)
{
    row->setText(StateColumn, state);
    row->setToolTip(StateColumn, state);
    row->setData(StateColumn, Qt::AccessibleTextRole, state);
    row->setForeground(StateColumn, item.state == nuxa::ItemState::Failed ? QBrush(Qt::red) : QBrush());
}

// To assistive technology the list is a window of its own, as the encoder's is, not a pane.
QAccessibleInterface* batchWindowAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String("BatchWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

BatchWindow::BatchWindow()
{
    static const bool accessibleKindInstalled = [] {
        QAccessible::installFactory(batchWindowAccessible);
        return true;
    }();
    (void)accessibleKindInstalled;
    setAttribute(Qt::WA_DeleteOnClose);
    // Like the encoder's window, it does not keep the program open by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(kTitle);

    options_ = new QLabel(this);
    options_->setWordWrap(true);
    options_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    options_->setFocusPolicy(Qt::NoFocus);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Entrada"), QStringLiteral("Salida"), QStringLiteral("Estado")});
    list_->setAccessibleName(QStringLiteral("Archivos"));
    list_->header()->setStretchLastSection(true);
    // A long name keeps its start and its end, where names differ.
    list_->setTextElideMode(Qt::ElideMiddle);
    result_ = new ResultBox(this);
    current_ = new QLabel(this);
    result_->hold({current_});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options_);
    layout->addWidget(list_, 1);
    layout->addWidget(result_);
    layout->addLayout(buildBars());
    layout->addLayout(buildButtons());
    resize(640, 360);
    enableButtons();
}

// The two bars, each with its caption, and the time left beside the whole batch's.
QLayout* BatchWindow::buildBars()
{
    fileBar_ = new QProgressBar(this);
    fileBar_->setRange(0, 100);
    fileBar_->setAccessibleName(QStringLiteral("Archivo actual"));
    fileBar_->setFormat(QStringLiteral("%p %"));
    batchBar_ = new QProgressBar(this);
    batchBar_->setRange(0, 100);
    batchBar_->setAccessibleName(QStringLiteral("Todos los archivos"));
    batchBar_->setFormat(QStringLiteral("%p %"));
    timeLeft_ = new QLabel(this);
    // Room for the longest time left from the start, so the bar beside it keeps its width.
    timeLeft_->setMinimumWidth(std::max(fontMetrics().horizontalAdvance(q(nuxa::timeLeftText(99 * 3600.0 + 59 * 60 + 59))),
                                        fontMetrics().horizontalAdvance(q(nuxa::timeLeftText(std::nullopt)))));
    auto* fileLabel = new QLabel(QStringLiteral("Archivo actual:"), this);
    fileLabel->setBuddy(fileBar_);
    auto* batchLabel = new QLabel(QStringLiteral("Todos los archivos:"), this);
    batchLabel->setBuddy(batchBar_);
    // The two captions in one column, so both bars start at one place.
    const int captionWidth = std::max(fileLabel->sizeHint().width(), batchLabel->sizeHint().width());
    fileLabel->setMinimumWidth(captionWidth);
    batchLabel->setMinimumWidth(captionWidth);
    auto* current = new QHBoxLayout;
    current->addWidget(fileLabel);
    current->addWidget(fileBar_, 1);
    current->addSpacing(timeLeft_->minimumWidth());
    auto* total = new QHBoxLayout;
    total->addWidget(batchLabel);
    total->addWidget(batchBar_, 1);
    total->addWidget(timeLeft_);
    auto* bars = new QVBoxLayout;
    bars->addLayout(current);
    bars->addLayout(total);
    return bars;
}

QLayout* BatchWindow::buildButtons()
{
    addFiles_ = new QPushButton(QStringLiteral("&Añadir archivos…"), this);
    addFolder_ = new QPushButton(QStringLiteral("Añadir &carpeta…"), this);
    remove_ = new QPushButton(QStringLiteral("&Quitar"), this);
    start_ = new QPushButton(QStringLiteral("C&omenzar"), this);
    button_ = new QPushButton(kClose, this);
    button_->setDefault(true);
    connect(addFiles_, &QPushButton::clicked, this, &BatchWindow::addFilesAsked);
    connect(addFolder_, &QPushButton::clicked, this, &BatchWindow::addFolderAsked);
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* row = list_->currentItem())
            emit removeAsked(list_->indexOfTopLevelItem(row));
    });
    connect(start_, &QPushButton::clicked, this, &BatchWindow::startAsked);
    connect(button_, &QPushButton::clicked, this, &BatchWindow::buttonClicked);
    connect(list_, &QTreeWidget::currentItemChanged, this, &BatchWindow::enableButtons);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {addFiles_, addFolder_, remove_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(button_);
    return buttons;
}

// The list is changed only before its queue: the queue's files are its own. Once the queue is
// over the list may be started again.
void BatchWindow::enableButtons()
{
    const bool listed = !runner_;
    start_->setEnabled(!running() && list_->topLevelItemCount() > 0);
    for (QPushButton* button : {addFiles_, addFolder_})
        button->setEnabled(listed);
    remove_->setEnabled(listed && list_->currentItem());
}

void BatchWindow::showList(const std::vector<nuxa::BatchItem>& items, const QString& line)
{
    options_->setText(QStringLiteral("Opciones: ") + line);
    list_->clear();
    for (const nuxa::BatchItem& item : items) {
        auto* row = new QTreeWidgetItem(list_);
        setNames(row, item);
        // Before anything runs, only the files that will not run say so, and why.
        if (item.state == nuxa::ItemState::Skipped)
            setState(row, item, q(nuxa::itemStateText(item)));
    }
    fitColumns();
    current_->clear();
    timeLeft_->clear();
    fileBar_->setValue(0);
    batchBar_->setValue(0);
    button_->setText(kClose);
    if (runner_) {
        disconnect(runner_, nullptr, this, nullptr);
        runner_ = nullptr;
    }
    if (list_->topLevelItemCount() > 0 && !list_->currentItem())
        list_->setCurrentItem(list_->topLevelItem(0));
    enableButtons();
}

void BatchWindow::follow(BatchRunner* runner, const QString& line)
{
    if (runner_ != runner) {
        if (runner_)
            disconnect(runner_, nullptr, this, nullptr);
        runner_ = runner;
        connect(runner, &BatchRunner::itemChanged, this, &BatchWindow::showItem);
        connect(runner, &BatchRunner::progressed, this, &BatchWindow::showProgress);
        connect(runner, &BatchRunner::finished, this, &BatchWindow::showEnd);
    }
    options_->setText(QStringLiteral("Opciones: ") + line);
    list_->clear();
    for (std::size_t i = 0; i < runner->queue().items().size(); ++i)
        showItem(i);
    fitColumns();
    showProgress();
    enableButtons();
}

void BatchWindow::showItem(std::size_t index)
{
    if (!runner_)
        return;
    const bool added = std::size_t(list_->topLevelItemCount()) <= index;
    while (std::size_t(list_->topLevelItemCount()) <= index)
        new QTreeWidgetItem(list_);
    const nuxa::BatchItem& item = runner_->queue().at(index);
    QTreeWidgetItem* row = list_->topLevelItem(int(index));
    setNames(row, item);
    if (item.state == nuxa::ItemState::Running)
        list_->scrollToItem(row);
    const bool done = item.state == nuxa::ItemState::Done;
    const std::uint64_t written = done ? std::uint64_t(QFileInfo(q(item.output)).size()) : 0;
    setState(row, item, q(nuxa::itemStateText(item, written, done ? runner_->itemSeconds(index) : 0)));
    if (added)
        fitColumns();
}

void BatchWindow::showProgress()
{
    if (!runner_)
        return;
    const nuxa::BatchQueue& queue = runner_->queue();
    QStringList names;
    for (const std::size_t index : queue.allRunning()) {
        showItem(index);
        names << QStringLiteral("«%1»").arg(QFileInfo(q(queue.at(index).input)).fileName());
    }
    // The bar follows the first of the files under way; the line names them all.
    fileBar_->setValue(int(runner_->runningFraction() * 100));
    if (!names.isEmpty())
        current_->setText(QStringLiteral("Codificando ") + names.join(QStringLiteral(" y ")));
    const int percent = int(queue.percent());
    batchBar_->setValue(percent);
    if (running()) {
        setWindowTitle(QStringLiteral("%1 % - ").arg(percent) + kTitle);
        timeLeft_->setText(q(nuxa::timeLeftText(queue.secondsLeft(runner_->secondsSpent()))));
        button_->setText(kCancel);
    } else {
        setWindowTitle(kTitle);
        current_->setText(q(nuxa::batchSummary(queue)));
        timeLeft_->clear();
        button_->setText(kClose);
    }
}

void BatchWindow::showEnd()
{
    showProgress();
    enableButtons();
    // The count is said when the whole queue is over, not at each file's end.
    if (!running())
        result_->announce();
}

void BatchWindow::fitColumns()
{
    // The names take what they need, each at most a third of the list; the state the rest.
    for (const int column : {InputColumn, OutputColumn}) {
        list_->resizeColumnToContents(column);
        list_->setColumnWidth(column, std::min(list_->columnWidth(column), std::max(list_->viewport()->width(), width() - 40) / 3));
    }
}

bool BatchWindow::running() const
{
    return runner_ && runner_->busy();
}

QString BatchWindow::stateOf(int row) const
{
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->text(StateColumn) : QString();
}

void BatchWindow::buttonClicked()
{
    if (running())
        runner_->cancel();
    else
        close();
}

void BatchWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitColumns();
}

void BatchWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        buttonClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BatchWindow::closeEvent(QCloseEvent* event)
{
    // Closing the list stops what it shows running, as closing the encoder's window does.
    if (running())
        runner_->cancel();
    event->accept();
}

void BatchWindow::placeBeside(const QWidget* owner)
{
    placeBesideOwner(*this, owner);
}
