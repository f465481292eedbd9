#pragma once

// Start-up probe shared by the programs that bench/startup_bench.py compares: once the window has
// been painted for the first time, print the monotonic clock in nanoseconds (the clock the driver
// read just before it started the process), the processor time the process has used so far and
// its peak resident memory in KiB, then end the program at once. The processor time leaves out
// the waits for the X server and for a busy machine's scheduler, so it stays steady where the
// clock does not. The memory is the program's own high-water mark (VmHWM): the peak the parent
// sees through wait4 also counts the pages of the process it was forked from, before the exec.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The window's children are painted and the whole window flushed in the same pass as
            // this event; a zero timer fires once that pass is over.
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                timespec cpu{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::printf("%lld %lld %ld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                            static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec, peakKib());
                std::fflush(stdout);
                // Nothing after the first paint is measured: the program ends here, without its
                // destructors or the settings saved on close (and an instruction count taken
                // around the whole process stops at the paint too).
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static long peakKib()
    {
        long kib = 0;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                    break;
            }
            std::fclose(status);
        }
        return kib;
    }

    bool seen_ = false;
};
