// The program's way to start a run: with the encoder's own window as its view.
#include "console/encoder_console.h"
#include "console/encoder_run.h"

#include <QFileInfo>

EncoderRun* EncoderRun::start(const QString& program, const QStringList& arguments,
                              const QString& workingDirectory, const QString& inputName,
                              const QString& outputFile, QWidget* owner)
{
    auto window = std::make_unique<EncoderConsole>(QFileInfo(program).fileName(), QFileInfo(inputName).fileName(), owner);
    EncoderConsole* console = window.get();
    EncoderRun* run = start(program, arguments, workingDirectory, outputFile, std::move(window));
    // The window dies with its run, so these connections never outlive either.
    QObject::connect(console, &EncoderConsole::cancelRequested, run, &EncoderRun::stop);
    QObject::connect(console, &EncoderConsole::closed, run, &EncoderRun::viewClosed);
    return run;
}

EncoderConsole* EncoderRun::console() const
{
    return dynamic_cast<EncoderConsole*>(view_.get());
}
