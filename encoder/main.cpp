/*
 * Parses the arguments after the program name, shows the usage text on a help request or a parse
 * error, takes the thread count from an environment variable when the switches left it 0, installs
 * the cancel handlers and returns the encoder's exit code.
 */
#include "engine/cancel.h"
#include "engine/encode_run.h"
#include "engine/platform.h"
#include "logic/switches.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace nuxa::encoder;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (parsed.help) {
        std::fputs(usageText().c_str(), stdout);
        // A failed flush, as when stdout is closed, turns help into a failure exit.
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
    }
    if (!parsed.settings) {
        std::fprintf(stderr, "Error: %s\n\n%s", parsed.error.c_str(), usageText().c_str());
        return kExitUsage;
    }
    EncoderSettings settings = *parsed.settings;
    if (settings.threads == 0)
        settings.threads = threadsFromVariable(std::getenv(kThreadsVariable)).value_or(0);
    installCancelHandlers();
    platform::returnLargeBlocksWhenFreed();
    return runEncoder(settings);
}
