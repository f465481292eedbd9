// The window's encoder run: the checks before it, the start, and the wait that keeps the window
// working meanwhile.
#include "app/main_window.h"

#include "app/desktop.h"
#include "app/window_text.h"
#include "batch/batch_control.h"
#include "files/file_names.h"
#include "files/substring.h"
#include "options/command_line.h"
#include "run/argument_split.h"
#include "console/encoder_run.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <utility>

void TForm1::ComenzarClick(QObject*)
{
    if (batch_->takesStart()) {
        batch_->start();
        return;
    }
    const QString encoder = encoderPath();
    // A relative name means a file of the current folder of this moment, for the checks and for
    // the encoder alike, although the encoder works in the program's folder.
    const QString input = fullNameHere(Entrada->text());
    const QString output = fullNameHere(Salida->text());
    // With no output name the encoder writes beside its input, under the name it derives.
    const QString written = output.isEmpty() && !input.isEmpty() ? toQString(nuxa::derivedOutputName(toStd(input))) : output;
    if (!checksBeforeRun(encoder, input, written))
        return;

    // Disabling the focused button hands the focus on (to Entrada, its text then selected, where a
    // Space meant to start again would replace the name): at the end it comes back, unless the user
    // has put it somewhere else meanwhile.
    const bool hadFocus = focusWidget() == Comenzar;
    Comenzar->setEnabled(false);
    const QPointer<QWidget> handedTo = focusWidget();
    const auto enableAgain = qScopeGuard([this, hadFocus, handedTo] {
        Comenzar->setEnabled(true);
        if (hadFocus && focusWidget() == handedTo) {
            Comenzar->setFocus(Qt::OtherFocusReason);
            // The hand-off selected the edit's whole text; an inactive window's edit keeps its
            // selection when the focus leaves it, so it is dropped here.
            if (auto* edit = qobject_cast<QLineEdit*>(handedTo.data()))
                edit->deselect();
        }
    });

    // The line quotes each name whole, so a name holding a quote would reach the encoder cut up.
    if (Entrada->text().contains(QLatin1Char('"')) || Salida->text().contains(QLatin1Char('"'))) {
        desktop_->showMessage(QStringLiteral("El nombre de un archivo no puede contener comillas (\")"));
        return;
    }
    runAndWait(encoder, input, output, written);
}

// The encoder in its place, options it would take, the user's word on an output that exists, an
// input that is a file: false, once the user has been told why, where any is missing.
QString TForm1::encoderPath() const
{
    return QDir(programFolder_).filePath(QString::fromUtf8(nuxa::kEncoderName.data(), int(nuxa::kEncoderName.size())));
}

bool TForm1::encoderInPlace(const QString& encoder)
{
    if (QFileInfo(encoder).isFile())
        return true;
    desktop_->showMessage(QStringLiteral("No se encuentra el archivo Nuxa.exe"));
    return false;
}

bool TForm1::checksBeforeRun(const QString& encoder, const QString& input, const QString& written)
{
    if (!encoderInPlace(encoder))
        return false;
    // The window knows which values its own switches take: a line the encoder would only refuse
    // (and explain above a page of usage) is refused here, saying which control to set.
    if (const std::optional<std::string> problem = nuxa::optionProblem(currentOptions())) {
        desktop_->showMessage(toQString(*problem));
        return false;
    }
    // Never two encoders on one file: a click for an output being written waits for that run.
    batch_->waitWhileWritten(written);
    // Nor one writing a file that it, or a run under way, reads: refused whatever the options made
    // of the name, and before the question, which would only ask about a file that exists.
    if (const std::optional<QString> refusal = batch_->refusalOfSingle(input, written)) {
        desktop_->showMessage(QStringLiteral("No se puede codificar «%1»: %2").arg(QFileInfo(input).fileName(), *refusal));
        return false;
    }
    if (Verificar->isChecked() && QFileInfo(written).isFile()
        && !desktop_->confirm(QStringLiteral("El archivo de salida ya existe. ¿Lo sobreescribo?")))
        return false;
    return inputIsAFile(input);
}

bool TForm1::inputIsAFile(const QString& input)
{
    const QFileInfo found(input);
    if (found.isFile())
        return true;
    const nuxa::InputKind kind = !found.exists() ? nuxa::InputKind::Missing
                                 : found.isDir() ? nuxa::InputKind::Folder
                                                 : nuxa::InputKind::Special;
    desktop_->showMessage(toQString(nuxa::notAFileText(kind, toStd(Entrada->text()))));
    return false;
}

void TForm1::runAndWait(const QString& encoder, const QString& input, const QString& output, const QString& written)
{
    // The program's own current directory stays as it is, so that a relative name means the same
    // file in every run; only the encoder works in the program's folder.
    const QPointer<EncoderRun> run = EncoderRun::start(encoder, encoderArguments(input, output), programFolder_,
                                                       QFileInfo(input).fileName(), written, this);
    batch_->track(run, input, written);
    // A start that fails ends the wait below, after its reason has been shown.
    connect(run, &EncoderRun::startFailed, this, [this](const QString& reason) { desktop_->showError(this, reason); });

    // The window goes on handling everything while the encoder runs, a second run included; the
    // handlers that run meanwhile are outermost ones, as at any other time.
    QEventLoop wait;
    connect(run, &EncoderRun::ended, &wait, &QEventLoop::quit);
    const int depth = std::exchange(handlerDepth_, 0);
    const auto restoreDepth = qScopeGuard([this, depth] { handlerDepth_ = depth; });
    if (!run->hasEnded())
        wait.exec();
}

QStringList TForm1::encoderArguments(const QString& input, const QString& output) const
{
    // The line exactly as it was built, less the encoder's name in front.
    const std::string parameters = nuxa::QuitaEn(toStd(Mensajes->line()), nuxa::kEncoderPrefix, true);
    QStringList arguments;
    for (const std::string& argument : nuxa::splitArguments(parameters))
        arguments << toQString(argument);

    // Every change of a name rebuilds the line, so it ends with the names as typed; they are
    // handed on in full.
    QStringList typed{Entrada->text()};
    QStringList full{input};
    if (!Salida->text().isEmpty()) {
        typed << Salida->text();
        full << output;
    }
    const qsizetype switches = arguments.size() - typed.size();
    if (switches < 0 || arguments.mid(switches) != typed)
        throw std::logic_error("la línea de órdenes no acaba con los nombres de los archivos");
    return arguments.mid(0, switches) + full;
}
