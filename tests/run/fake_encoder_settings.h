#pragma once
// The stand-in encoder's settings: what it reads from the environment, and the one guard that
// clears them all, so that no test runs with what an earlier one set.

#include <cstdlib>

namespace nuxa::fake_encoder {

inline constexpr const char* kRecord = "NUXA_FAKE_RECORD";
// A folder: each run writes there, in a file named after its process, the NUXA_THREADS it was given
// ("-" when none), so a test sees what several encoders at once were told.
inline constexpr const char* kRecordThreads = "NUXA_FAKE_RECORD_THREADS";
inline constexpr const char* kWaitFor = "NUXA_FAKE_WAIT_FOR";
inline constexpr const char* kSleepMs = "NUXA_FAKE_SLEEP_MS";
inline constexpr const char* kIgnoreTerm = "NUXA_FAKE_IGNORE_TERM";
inline constexpr const char* kExitStamp = "NUXA_FAKE_EXIT_STAMP";
inline constexpr const char* kSignal = "NUXA_FAKE_SIGNAL";
inline constexpr const char* kExitCode = "NUXA_FAKE_EXIT_CODE";
inline constexpr const char* kQuiet = "NUXA_FAKE_QUIET";
inline constexpr const char* kWriteLast = "NUXA_FAKE_WRITE_LAST";
inline constexpr const char* kProgress = "NUXA_FAKE_PROGRESS";
inline constexpr const char* kStdout = "NUXA_FAKE_STDOUT";
inline constexpr const char* kStderr = "NUXA_FAKE_STDERR";

inline constexpr const char* kAllSettings[] = {kRecord,   kWaitFor, kSleepMs,   kIgnoreTerm, kExitStamp, kSignal,
                                               kExitCode, kQuiet,   kWriteLast, kProgress,   kStdout,    kStderr,
                                               kRecordThreads};

inline void clearSettings()
{
    for (const char* name : kAllSettings)
        unsetenv(name);
}

// Made at a test's start and dropped at its end: the stand-in then behaves as its defaults say,
// whatever the test before it set.
class SettingsGuard {
public:
    SettingsGuard() { clearSettings(); }
    ~SettingsGuard() { clearSettings(); }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;
    SettingsGuard(SettingsGuard&&) = delete;
    SettingsGuard& operator=(SettingsGuard&&) = delete;
};

} // namespace nuxa::fake_encoder
