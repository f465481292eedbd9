#pragma once
// The real encoder held still from its start and let go in measured steps, for tests that must see
// it while it runs (its status line, a cancel in mid-run) on a machine of any speed: on many cores
// a long input is encoded before a test could look at it twice.
//
// The test runs a launcher in the encoder's place that stops itself and then becomes the encoder
// (same pid, name and arguments); the test gives it processor time a few milliseconds at a time.
// Linux only: what a process does is read from /proc.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nuxa::held {

// The launcher's text: it stops itself, and once let go it is `program` with its own arguments.
inline std::string launcherScript(const std::string& program)
{
    std::string quoted = "'";
    for (char c : program)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return "#!/bin/sh\nkill -STOP $$\nexec " + quoted + " \"$@\"\n";
}

// A file of /proc, whole; empty when the process went away meanwhile (a read of a process that has
// just ended fails with ESRCH, which a stream would throw).
inline std::string procFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// The fields of /proc/PID[/task/TID]/stat after the command name: the state letter first.
inline std::vector<std::string> statFields(const std::string& statPath)
{
    const std::string text = procFile(statPath);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

inline std::string commandName(pid_t pid)
{
    std::string name = procFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

inline bool hasEnded(pid_t pid)
{
    const std::vector<std::string> fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    return fields.empty() || fields[0] == "Z" || fields[0] == "X";
}

inline std::vector<std::string> threadFolders(pid_t pid)
{
    std::vector<std::string> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        folders.push_back(entry.path().string());
    return folders;
}

// Every thread stands still (or the process is gone).
inline bool isHeld(pid_t pid)
{
    for (const std::string& folder : threadFolders(pid)) {
        const std::vector<std::string> fields = statFields(folder + "/stat");
        if (!fields.empty() && fields[0] != "T" && fields[0] != "t" && fields[0] != "Z" && fields[0] != "X")
            return false;
    }
    return true;
}

// The processor time its threads have used so far.
inline std::uint64_t cpuNanoseconds(pid_t pid)
{
    std::uint64_t total = 0;
    for (const std::string& folder : threadFolders(pid)) {
        std::istringstream line(procFile(folder + "/schedstat"));
        std::uint64_t ran = 0;
        if (line >> ran)
            total += ran;
    }
    return total;
}

// This process's children that have not been reaped yet, whatever their state, and each one's
// state letter.
inline std::vector<std::pair<pid_t, std::string>> childrenWithState()
{
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::vector<std::string> fields = statFields(entry.path().string() + "/stat");
        if (fields.size() > 1 && std::stol(fields[1]) == getpid())
            found.emplace_back(static_cast<pid_t>(std::stol(id)), fields[0]);
    }
    return found;
}

inline std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    for (const auto& [pid, state] : childrenWithState())
        found.push_back(pid);
    return found;
}

// This process's children called `name` that hold themselves still.
inline std::vector<pid_t> heldChildren(const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& [pid, state] : childrenWithState()) {
        if (state == "T" && commandName(pid) == name)
            found.push_back(pid);
    }
    return found;
}

// Its arguments, argv[0] first.
inline std::vector<std::string> commandLine(pid_t pid)
{
    std::istringstream file(procFile("/proc/" + std::to_string(pid) + "/cmdline"));
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Keeps the held launcher, and so the encoder it becomes and every thread it makes, to two of the
// cores this process may use (the encoder then runs two threads, as it would on a small machine):
// a test late to hold it again cannot have let it gain more than those two cores meanwhile.
inline bool pinToTwoCores(pid_t pid)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return sched_setaffinity(pid, sizeof two, &two) == 0;
}

// Lets the held process run until its threads have used `budget` more processor time, or it
// ended, then holds it again until every thread stands still. False if that took over a minute.
inline bool step(pid_t pid, std::chrono::nanoseconds budget = std::chrono::milliseconds(3))
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    const std::uint64_t start = cpuNanoseconds(pid);
    kill(pid, SIGCONT);
    while (!hasEnded(pid) && cpuNanoseconds(pid) - start < std::uint64_t(budget.count())) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGSTOP);
    while (!isHeld(pid)) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Whether `signal` waits to be delivered to the held process: someone sent it while it stood still.
inline bool signalPending(pid_t pid, int signal)
{
    std::istringstream status(procFile("/proc/" + std::to_string(pid) + "/status"));
    const std::uint64_t bit = std::uint64_t(1) << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit)
                return true;
        }
    }
    return false;
}

} // namespace nuxa::held
