#include "app/main_window.h"

#include "app/settings_file.h"

#include "files/file_names.h"
#include "files/substring.h"
#include "options/command_line.h"
#include "options/value_tables.h"
#include "run/argument_split.h"
#include "run/encoder_run.h"
#include "settings/settings_text.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <exception>
#include <string>
#include <utility>

#ifndef NUXA_AUTHOR_WEB
#define NUXA_AUTHOR_WEB "https://tirvo.example.org/"
#endif
#ifndef NUXA_AUTHOR_MAIL
#define NUXA_AUTHOR_MAIL "tirvo@example.org"
#endif

namespace {

constexpr int kHintHidePauseMs = 15000;
constexpr int kFramingGraceMs = 10000;

std::string text(const QString& s) { return s.toStdString(); }
QString text(const std::string& s) { return QString::fromStdString(s); }

// "Archivos WAV|*.wav" as Qt writes a filter: "Archivos WAV (*.wav)".
QString qtFilter(const QString& descriptionAndPattern)
{
    const QStringList parts = descriptionAndPattern.split(QLatin1Char('|'));
    return parts.value(0) + QStringLiteral(" (") + parts.value(1) + QLatin1Char(')');
}

void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

TForm1::TForm1(QString programFolder, std::shared_ptr<Desktop> desktop, QWidget* parent)
    : QWidget(parent)
    , programFolder_(std::move(programFolder))
    , desktop_(std::move(desktop))
{
    setupUi(this);
    setUpLook();
    // Only now are the handlers wired: building the window from its design runs none of them.
    wireEvents();
    guarded([this] { FormCreate(this); });
    Entrada->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::setUpLook()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(542, 440);

    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    QFont heading = windowFont;
    heading.setPixelSize(13);
    heading.setBold(true);
    Label3->setFont(heading);
    QFont large = windowFont;
    large.setPixelSize(20);
    Comenzar->setFont(large);
    QFont signature = windowFont;
    signature.setBold(true);
    Label4->setFont(signature);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label4->setPalette(blue);

    // Labels that size themselves to their text, now that their fonts are set.
    for (QLabel* label : std::initializer_list<QLabel*>{Label6, Label7, Label1, Label5, Label2, Label4})
        label->adjustSize();

    setBackground(GroupBox1, QColor(0xFE, 0xD9, 0xA7));
    for (QGroupBox* box : {GroupBox3, GroupBox4, GroupBox5, GroupBox7})
        setBackground(box, QColor(0xD9, 0xD9, 0xFF));
    setBackground(GroupBox6, QColor(0xFF, 0xFF, 0xB9));

    // Hints keep CR LF between their lines, which the form compiler reduces to LF.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control->toolTip().contains(QLatin1Char('\n')) && !control->toolTip().contains(QLatin1Char('\r')))
            control->setToolTip(control->toolTip().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }

    TrackBar1->setMaximum(nuxa::lastPosition(nuxa::TablaBitrates));
    TrackBar2->setMaximum(nuxa::lastPosition(nuxa::TablaFrecuencias));

    // The heading has no room of its own between the options group and the box: it goes inside the box.
    Mensajes->setHeading(Label3);
}

void TForm1::wireEvents()
{
    const auto on = [this](QObject* sender, void (TForm1::*handler)(QObject*)) {
        return [this, sender, handler] { guarded([&] { (this->*handler)(sender); }); };
    };

    connect(Entrada, &QLineEdit::textChanged, this, on(Entrada, &TForm1::EntradaChange));
    connect(Button1, &QPushButton::clicked, this, on(Button1, &TForm1::Button1Click));
    connect(Salida, &QLineEdit::textChanged, this, on(Salida, &TForm1::PsicoClick));
    connect(Button2, &QPushButton::clicked, this, on(Button2, &TForm1::Button2Click));
    connect(TrackBar1, &TrackBar::changed, this, on(TrackBar1, &TForm1::TrackBar1Change));
    connect(TrackBar2, &TrackBar::changed, this, on(TrackBar2, &TForm1::TrackBar2Change));
    // Lists answer the user's choice only; a selection made from code rebuilds nothing.
    connect(Formato, &QComboBox::activated, this, on(Formato, &TForm1::PsicoClick));
    connect(UtVBR, &QCheckBox::toggled, this, on(UtVBR, &TForm1::UtVBRClick));
    connect(VBR, &QComboBox::activated, this, on(VBR, &TForm1::PsicoClick));
    connect(Psico, &QCheckBox::toggled, this, on(Psico, &TForm1::PsicoClick));
    connect(Filtro, &QCheckBox::toggled, this, on(Filtro, &TForm1::PsicoClick));
    connect(Verificar, &QCheckBox::toggled, this, on(Verificar, &TForm1::PsicoClick));
    connect(Wave, &QCheckBox::toggled, this, on(Wave, &TForm1::WaveClick));
    connect(Desenfatizar, &QCheckBox::toggled, this, on(Desenfatizar, &TForm1::DesenfatizarClick));
    connect(Desenf, &QComboBox::activated, this, on(Desenf, &TForm1::PsicoClick));
    connect(CambiarExtension, &QCheckBox::toggled, this, on(CambiarExtension, &TForm1::CambiarExtensionClick));
    connect(Comenzar, &QPushButton::clicked, this, on(Comenzar, &TForm1::ComenzarClick));
    connect(Image1, &ClickableLabel::clicked, this, on(Image1, &TForm1::Image1Click));
    connect(Label4, &ClickableLabel::clicked, this, on(Label4, &TForm1::Label4Click));

    // Logging off ends the program without a close; the options are saved on that path too.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { saveSettings(); });
}

template <typename Handler>
void TForm1::guarded(Handler&& handler)
{
    ++handlerDepth_;
    try {
        handler();
    } catch (const std::exception& error) {
        // A handler nested in another lets the outer one decide (the settings load turns any
        // failure into its own message); only the outermost shows the error.
        if (--handlerDepth_ > 0)
            throw;
        desktop_->showError(this, QString::fromLocal8Bit(error.what()));
        return;
    }
    --handlerDepth_;
}

// --- Options -------------------------------------------------------------------------------

void TForm1::LeeArgumentos()
{
    nuxa::CommandLineOptions o{currentOptions(), text(Entrada->text()), text(Salida->text())};
    if (const std::optional<std::string> line = nuxa::buildCommandLine(o))
        Mensajes->setLine(text(*line));
}

void TForm1::PsicoClick(QObject*)
{
    LeeArgumentos();
}

void TForm1::TrackBar1Change(QObject*)
{
    Bitrate->setText(QString::number(nuxa::TablaBitrates.at(static_cast<std::size_t>(TrackBar1->value()))));
    LeeArgumentos();
}

void TForm1::TrackBar2Change(QObject*)
{
    Frecuencia->setText(QString::number(nuxa::TablaFrecuencias.at(static_cast<std::size_t>(TrackBar2->value()))));
    LeeArgumentos();
}

void TForm1::UtVBRClick(QObject* Sender)
{
    VBR->setEnabled(static_cast<QCheckBox*>(Sender)->isChecked());
    LeeArgumentos();
}

void TForm1::DesenfatizarClick(QObject*)
{
    Desenf->setEnabled(Desenfatizar->isChecked());
    LeeArgumentos();
}

void TForm1::WaveClick(QObject*)
{
    if (Wave->isChecked()) {
        CambiarExtension->setEnabled(true);
    } else {
        CambiarExtension->setEnabled(false);
        // Unchecking runs CambiarExtensionClick to its end before the line is rebuilt below.
        if (CambiarExtension->isChecked())
            CambiarExtension->setChecked(false);
    }
    LeeArgumentos();
}

// --- Links ---------------------------------------------------------------------------------

void TForm1::Image1Click(QObject*)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(NUXA_AUTHOR_WEB)));
}

void TForm1::Label4Click(QObject*)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:" NUXA_AUTHOR_MAIL)));
}

// --- Files ---------------------------------------------------------------------------------

std::optional<QString> TForm1::chooseFile(const QString& defaultExtension, const QString& filter)
{
    // Built at its first use: a file dialog costs a good part of the window's start-up.
    if (!Exam) {
        Exam = new QFileDialog(this);
        Exam->setFileMode(QFileDialog::AnyFile);
        Exam->setAcceptMode(QFileDialog::AcceptOpen);
    }
    Exam->selectFile(QString());
    Exam->setNameFilter(qtFilter(filter));
    return desktop_->chooseFile(*Exam, defaultExtension);
}

void TForm1::Button1Click(QObject* Sender)
{
    if (const std::optional<QString> chosen = chooseFile(QStringLiteral("WAV"), QStringLiteral("Archivos WAV|*.wav"))) {
        Entrada->setText(*chosen);
        Salida->setText(text(nuxa::derivedOutputName(text(Entrada->text()))));
    }
    if (CambiarExtension->isChecked())
        CambiarExtensionClick(Sender);
    LeeArgumentos();
}

void TForm1::Button2Click(QObject* Sender)
{
    const bool toWav = CambiarExtension->isChecked();
    const std::optional<QString> chosen = toWav
        ? chooseFile(QStringLiteral("WAV"), QStringLiteral("Archivos WAV|*.wav"))
        : chooseFile(QStringLiteral("MP3"), QStringLiteral("Archivos MP3|*.mp3"));
    if (chosen)
        Salida->setText(*chosen);
    if (CambiarExtension->isChecked() && Salida->text() == Entrada->text())
        CambiarExtensionClick(Sender);
    LeeArgumentos();
}

void TForm1::EntradaChange(QObject*)
{
    Comenzar->setEnabled(!Entrada->text().isEmpty());
    LeeArgumentos();
}

void TForm1::CambiarExtensionClick(QObject*)
{
    // No rebuild here: a changed name rebuilds the line through Salida's own change event.
    if (Salida->text().isEmpty())
        return;
    Salida->setText(text(nuxa::changedExtension(text(Salida->text()), text(Entrada->text()), CambiarExtension->isChecked())));
}

// --- Encoder run ---------------------------------------------------------------------------

void TForm1::ComenzarClick(QObject*)
{
    const QString encoder = QDir(programFolder_).filePath(QStringLiteral("Nuxa.exe"));
    if (!QFileInfo(encoder).isFile()) {
        desktop_->showMessage(QStringLiteral("No se encuentra el archivo Nuxa.exe"));
        return;
    }
    // Relative names are looked up from the current directory of the moment.
    if (Verificar->isChecked() && QFileInfo(Salida->text()).isFile()
        && !desktop_->confirm(QStringLiteral("El archivo de salida ya existe. ¿Lo sobreescribo?")))
        return;
    if (!QFileInfo(Entrada->text()).isFile()) {
        desktop_->showMessage(QStringLiteral("El archivo no existe o la ruta especificada no es válida"));
        return;
    }

    Comenzar->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] { Comenzar->setEnabled(true); });

    // The line quotes each name whole, so a name holding a quote would reach the encoder cut up.
    if (Entrada->text().contains(QLatin1Char('"')) || Salida->text().contains(QLatin1Char('"'))) {
        desktop_->showMessage(QStringLiteral("El nombre de un archivo no puede contener comillas (\")"));
        return;
    }

    QDir::setCurrent(programFolder_); // a failure here changes nothing that follows
    const std::string parameters = nuxa::QuitaEn(text(Mensajes->toPlainText()), nuxa::kEncoderPrefix, true);
    QStringList arguments;
    for (const std::string& argument : nuxa::splitArguments(parameters))
        arguments << text(argument);

    QString error;
    const QPointer<EncoderRun> run = EncoderRun::start(encoder, arguments, programFolder_,
                                                       QFileInfo(Entrada->text()).fileName(), this, &error);
    if (!run) {
        desktop_->showError(this, error);
        return;
    }

    // The window goes on handling everything while the encoder runs, a second run included; the
    // handlers that run meanwhile are outermost ones, as at any other time.
    QEventLoop wait;
    connect(run, &EncoderRun::ended, &wait, &QEventLoop::quit);
    const int depth = std::exchange(handlerDepth_, 0);
    const auto restoreDepth = qScopeGuard([this, depth] { handlerDepth_ = depth; });
    if (!run->hasEnded())
        wait.exec();
}

// --- Settings ------------------------------------------------------------------------------

void TForm1::FormCreate(QObject*)
{
    for (QWidget* control : findChildren<QWidget*>()) {
        if (!control->toolTip().isEmpty())
            control->setToolTipDuration(kHintHidePauseMs);
    }
    loadSettings();
}

void TForm1::FormClose(QObject*)
{
    saveSettings();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    guarded([this] { FormClose(this); });
    event->accept();
}

template <std::size_t N>
void TForm1::placeBar(QLabel* label, TrackBar* bar, const std::array<std::int32_t, N>& table, const QString& valueText)
{
    label->setText(valueText);
    // A bar that moves rewrites the label from its table; one that stays keeps the text as given.
    if (const std::optional<std::int32_t> value = nuxa::StrToInt(text(label->text()))) {
        if (const std::optional<int> position = nuxa::positionOf(table, *value))
            bar->setValue(*position);
    }
}

void TForm1::applyDefaults()
{
    const nuxa::OptionSet defaults = nuxa::defaultOptions();
    placeBar(Bitrate, TrackBar1, nuxa::TablaBitrates, text(defaults.bitrate));
    placeBar(Frecuencia, TrackBar2, nuxa::TablaFrecuencias, text(defaults.frequency));
    Formato->setCurrentIndex(Formato->findText(text(defaults.channelMode)));
    VBR->setCurrentIndex(VBR->findText(text(defaults.vbrQuality)));
    Desenf->setCurrentIndex(Desenf->findText(text(defaults.deemphasisMode)));
}

void TForm1::applyOptions(const nuxa::OptionSet& o)
{
    // In the file's order, one control after the other: each check box or bar that changes runs
    // its handler, and nothing enforces the rules between the boxes beyond what those handlers do.
    const auto select = [](QComboBox* list, const std::string& item) {
        list->setCurrentIndex(list->findText(text(item), Qt::MatchFixedString));
    };
    placeBar(Bitrate, TrackBar1, nuxa::TablaBitrates, text(o.bitrate));
    placeBar(Frecuencia, TrackBar2, nuxa::TablaFrecuencias, text(o.frequency));
    select(Formato, o.channelMode);
    UtVBR->setChecked(o.useVbr);
    select(VBR, o.vbrQuality);
    Psico->setChecked(o.psychoacoustic);
    Filtro->setChecked(o.lowPass);
    Verificar->setChecked(o.verify);
    Wave->setChecked(o.riffWave);
    CambiarExtension->setChecked(o.changeExtension);
    Desenfatizar->setChecked(o.deemphasis);
    select(Desenf, o.deemphasisMode);
}

void TForm1::loadSettings()
{
    const QString path = nuxa::settingsFileToRead(programFolder_);
    if (path.isEmpty()) {
        applyDefaults();
        return;
    }

    bool loaded = false;
    if (const std::optional<QByteArray> bytes = nuxa::readSettingsBytes(path)) {
        const nuxa::SettingsText settings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
        if (const std::optional<nuxa::OptionSet> options = nuxa::optionsFromSettings(settings)) {
            try {
                applyOptions(*options);
                loaded = true;
            } catch (const std::exception&) {
                // A handler the load ran failed: reported below like any other failed load.
            }
        }
    }
    if (!loaded) {
        applyDefaults();
        desktop_->showMessage(QStringLiteral("No se pueden cargar las opciones"));
    }
}

nuxa::OptionSet TForm1::currentOptions() const
{
    nuxa::OptionSet o;
    o.bitrate = text(Bitrate->text());
    o.frequency = text(Frecuencia->text());
    o.channelMode = text(Formato->currentText());
    o.useVbr = UtVBR->isChecked();
    o.vbrQuality = text(VBR->currentText());
    o.psychoacoustic = Psico->isChecked();
    o.lowPass = Filtro->isChecked();
    o.verify = Verificar->isChecked();
    o.riffWave = Wave->isChecked();
    o.changeExtension = CambiarExtension->isChecked();
    o.deemphasis = Desenfatizar->isChecked();
    o.deemphasisMode = text(Desenf->currentText());
    return o;
}

void TForm1::saveSettings()
{
    const std::string contents = nuxa::formatSettings(currentOptions());
    const QByteArray bytes(contents.data(), static_cast<qsizetype>(contents.size()));
    if (!nuxa::saveSettingsBytes(nuxa::settingsTargets(programFolder_), bytes))
        desktop_->showMessage(QStringLiteral("No se pueden guardar las opciones"));
}

// --- Placement -----------------------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event)
{
    if (!centred_) {
        centred_ = true;
        centreOnDesktop();
        // Some window managers frame a window only after it is mapped, and until then its outer
        // size is not known: the placement is made again when the frame shows up, for a moment only,
        // so that the user's own moves are never undone.
        if (QWindow* window = windowHandle()) {
            window->installEventFilter(this);
            QTimer::singleShot(kFramingGraceMs, this, [this] {
                if (QWindow* framed = windowHandle())
                    framed->removeEventFilter(this);
            });
        }
    }
    QWidget::showEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* window = windowHandle();
    if (watched == window && (event->type() == QEvent::Expose || event->type() == QEvent::Move)) {
        // Done once the framed window is seen in its place; until then every move the window
        // manager makes is answered.
        if (!centreOnDesktop() && !window->frameMargins().isNull())
            window->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::centreOnDesktop()
{
    // Centred over the area of all monitors, measured from the primary monitor's corner.
    // The native window is asked directly: the widget's idea of its frame can lag behind.
    QWindow* window = windowHandle();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect desktop = primary->virtualGeometry();
    const QSize outer = size().grownBy(window ? window->frameMargins() : QMargins());
    const int left = std::max(0, (desktop.width() - outer.width()) / 2);
    const int top = std::max(0, (desktop.height() - outer.height()) / 2);
    const QPoint place = primary->geometry().topLeft() + QPoint(left, top);
    if (!window) {
        move(place);
        return true;
    }
    if (window->framePosition() == place)
        return false;
    window->setFramePosition(place);
    return true;
}
