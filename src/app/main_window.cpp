#include "app/main_window.h"
#include "app/pictures.h"

#include "app/version.h"
#include "app/screen_centring.h"
#include "app/window_text.h"

#include "batch/batch_control.h"
#include "files/audio_formats.h"
#include "files/file_names.h"
#include "files/substring.h"
#include "options/command_line.h"
#include "options/value_tables.h"
#include "run/argument_split.h"
#include "console/encoder_run.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QClipboard>
#include <QShortcut>
#include <QUrl>

#include <exception>
#include <string>
#include <utility>

namespace {

constexpr int kHintHidePauseMs = 15000;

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
    installAccessibleKinds();
    setupUi(this);
    setUpLook();
    // Only now are the handlers wired: building the window from its design runs none of them.
    wireEvents();
    wireKeys();
    batch_ = new BatchControl(*this);
    setAcceptDrops(true);
    guarded([this] { FormCreate(this); });
    Entrada->setFocus();
    ScreenCentring::centreWhenShown(this);
}

TForm1::~TForm1() = default;

void TForm1::setUpLook()
{
    setWindowTitle(kApplicationTitle + QStringLiteral(" ver. " NUXA_CAPTION_VERSION));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setUpPictures();

    QFont heading = font();
    heading.setPixelSize(13);
    heading.setBold(true);
    Label3->setFont(heading);
    QFont large = font();
    large.setPixelSize(20);
    Comenzar->setFont(large);
    QFont signature = font();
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

    setUpAccessibleNames();
}

// What a screen reader says of each control where the visible text does not say it: the edits and
// the lists by their captions (not the group's title, nor the item shown), the two "Examinar..."
// buttons by the file each chooses, the bars by the value they stand for.
void TForm1::setUpAccessibleNames()
{
    Entrada->setAccessibleName(QStringLiteral("Archivo de entrada"));
    Salida->setAccessibleName(QStringLiteral("Archivo de salida"));
    Button1->setAccessibleName(QStringLiteral("Examinar el archivo de entrada"));
    Button2->setAccessibleName(QStringLiteral("Examinar el archivo de salida"));
    TrackBar1->setAccessibleName(QStringLiteral("Bitrate"));
    TrackBar2->setAccessibleName(QStringLiteral("Frecuencia"));
    TrackBar1->setValueLabel(Bitrate, QStringLiteral("kbps"),
                             std::vector<int>(nuxa::TablaBitrates.begin(), nuxa::TablaBitrates.end()));
    TrackBar2->setValueLabel(Frecuencia, QStringLiteral("kHz"),
                             std::vector<int>(nuxa::TablaFrecuencias.begin(), nuxa::TablaFrecuencias.end()));
    Formato->setAccessibleName(QStringLiteral("Formato de salida"));
    VBR->setAccessibleName(QStringLiteral("Calidad"));
    Desenf->setAccessibleName(QStringLiteral("Modo de desenfatizado"));
    Mensajes->setAccessibleName(QStringLiteral("Línea de comandos"));
    Image1->setAccessibleName(QStringLiteral("Los Mundos de Tirvo"));
}

void TForm1::setUpPictures()
{
    setWindowIcon(QIcon(QPixmap::fromImage(nuxa::pictures::icon())));
    Comenzar->setIcon(QIcon(QPixmap::fromImage(nuxa::pictures::glyph())));
    Image1->setPixmap(QPixmap::fromImage(nuxa::pictures::logo()));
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

// Keys of the whole window for what has no control of its own in the window's design.
void TForm1::wireKeys()
{
    // A folder for the list, without the mouse: the input chooser takes files only.
    auto* folder = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), this);
    connect(folder, &QShortcut::activated, this, [this] { guarded([&] { batch_->chooseFolder(this, false); }); });
    // The command-line box stays out of the tab order; its line is copied from anywhere in the window.
    auto* copy = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")), this);
    connect(copy, &QShortcut::activated, this, [this] {
        if (!Mensajes->line().isEmpty())
            QGuiApplication::clipboard()->setText(Mensajes->line());
    });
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
    nuxa::CommandLineOptions o{currentOptions(), toStd(Entrada->text()), toStd(Salida->text())};
    if (const std::optional<std::string> line = nuxa::buildCommandLine(o))
        Mensajes->setLine(toQString(*line));
}

void TForm1::PsicoClick(QObject*)
{
    LeeArgumentos();
}

void TForm1::TrackBar1Change(QObject*)
{
    Bitrate->setText(QString::number(nuxa::TablaBitrates.at(static_cast<std::size_t>(TrackBar1->value()))));
    TrackBar1->announceValue();
    LeeArgumentos();
}

void TForm1::TrackBar2Change(QObject*)
{
    Frecuencia->setText(QString::number(nuxa::TablaFrecuencias.at(static_cast<std::size_t>(TrackBar2->value()))));
    TrackBar2->announceValue();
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

// The input chooser offers WAV first, as the default, then every format the encoder reads.
QString TForm1::inputFilter()
{
    return QStringLiteral("Archivos WAV|*.wav|Archivos de audio|") + QString::fromStdString(nuxa::audioFilePatterns());
}

void TForm1::Button1Click(QObject* Sender)
{
    // Several files chosen at once become a list; one is taken as it always was.
    const std::optional<QStringList> chosen = desktop_->chooseFiles(this, inputFilter(), QStringLiteral("WAV"));
    if (chosen)
        batch_->give(*chosen);
    else
        takeInput(Sender, std::nullopt);
}

void TForm1::takeInput(QObject* Sender, const std::optional<QString>& chosen)
{
    if (chosen) {
        Entrada->setText(*chosen);
        Salida->setText(toQString(nuxa::derivedOutputName(toStd(Entrada->text()))));
    }
    if (CambiarExtension->isChecked())
        CambiarExtensionClick(Sender);
    LeeArgumentos();
}

void TForm1::Button2Click(QObject* Sender)
{
    const bool toWav = CambiarExtension->isChecked();
    const std::optional<QString> chosen = toWav
        ? chooseFile(QStringLiteral("Archivos WAV|*.wav"), QStringLiteral("WAV"))
        : chooseFile(QStringLiteral("Archivos MP3|*.mp3"), QStringLiteral("MP3"));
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
    Salida->setText(toQString(nuxa::changedExtension(toStd(Salida->text()), toStd(Entrada->text()), CambiarExtension->isChecked())));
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

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            names << QDir::toNativeSeparators(url.toLocalFile());
    }
    if (names.isEmpty())
        return;
    event->acceptProposedAction();
    guarded([&] { batch_->give(names); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    guarded([this] { FormClose(this); });
    event->accept();
}
