#pragma once

#include "run/run_texts.h"

#include <QByteArray>
#include <QString>

// What a run of the encoder tells whoever shows it: the few moments of a run, nothing of how they
// are drawn. The encoder's window is one such view; tests put a recorder in its place. The run owns
// its view and calls it only while both live; the view answers through the run's stop() (the user
// asked to cancel) and viewClosed() (the user put the view away).
class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // The encoder's process has started. `othersRunning` counts the runs already going when this
    // one started, whose views this one should not cover.
    virtual void showRunning(int othersRunning) = 0;
    // A chunk of the encoder's output, both streams in the order they were written, cut wherever
    // the pipe cut it (in the middle of a line or of a UTF-8 character too).
    virtual void appendOutput(const QByteArray& bytes) = 0;
    // The process has ended, in whatever way, after all of its output. `outputFile` is the file
    // the caller expected it to write (in full, empty when unknown); `seconds` the run's length.
    virtual void showEnding(const nuxa::RunEnding& ending, const QString& outputFile, double seconds) = 0;
};
