// What the user waits for once the last MP3 byte is made: the output's sync to the disk before it
// takes its name. The encoder's output, which hands what it has written to the disk as it goes,
// against a plain file written the same way and synced only at the end.
//   total: from the first byte written to the file renamed into place
//   wait:  from the last byte written to the file renamed into place
// Writes in the current folder (a disk, not a memory file system, to mean anything), or in
// $NUXA_BENCH_DIR.
#include "engine/temp_output.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    double total = 0;
    double wait = 0;
};

std::map<std::pair<bool, std::int64_t>, Times> best; // (ours, bytes) -> the best of the iterations

std::string folder()
{
    const char* chosen = std::getenv("NUXA_BENCH_DIR");
    return chosen && *chosen ? chosen : ".";
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes that look like an MP3 to nothing in particular, in the 4 KiB pieces an encode appends.
const std::vector<std::uint8_t>& piece()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(4096);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 131 + 7);
        return b;
    }();
    return bytes;
}

Times writeWithTempOutput(const std::string& path, std::int64_t bytes)
{
    std::string error;
    const auto start = Clock::now();
    std::unique_ptr<nuxa::encoder::TempOutput> output = nuxa::encoder::TempOutput::create(path, error);
    if (!output) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(piece().size()))
        output->append(piece().data(), piece().size());
    const auto last = Clock::now();
    if (!output->commit(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return {since(start), since(last)};
}

Times writePlainly(const std::string& path, std::int64_t bytes)
{
    const std::string temp = path + ".plain";
    const auto start = Clock::now();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    // The same 256 KiB writes the encoder's output makes.
    std::vector<std::uint8_t> buffer;
    buffer.reserve(1 << 18);
    bool ok = true;
    for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(piece().size())) {
        buffer.insert(buffer.end(), piece().begin(), piece().end());
        if (buffer.size() == buffer.capacity()) {
            ok = ok && ::write(fd, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
            buffer.clear();
        }
    }
    ok = ok && ::write(fd, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
    const auto last = Clock::now();
    ok = ok && ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::perror("write");
        std::exit(1);
    }
    return {since(start), since(last)};
}

void output(benchmark::State& state, bool ours)
{
    const std::int64_t bytes = state.range(0);
    const std::string path = folder() + "/output_sync_bench.mp3";
    for (auto _ : state) {
        ::sync(); // nothing left over from the run before
        const Times t = ours ? writeWithTempOutput(path, bytes) : writePlainly(path, bytes);
        state.SetIterationTime(t.total);
        state.counters["wait_ms"] = t.wait * 1000;
        Times& kept = best[{ours, bytes}];
        kept.total = kept.total == 0 ? t.total : std::min(kept.total, t.total);
        kept.wait = kept.wait == 0 ? t.wait : std::min(kept.wait, t.wait);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK_CAPTURE(output, plain_then_sync, false)
    ->Arg(16 << 20)->Arg(128 << 20)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(output, handed_to_disk_as_written, true)
    ->Arg(16 << 20)->Arg(128 << 20)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::int64_t bytes : {std::int64_t(16) << 20, std::int64_t(128) << 20}) {
        const Times plain = best[{false, bytes}];
        const Times ours = best[{true, bytes}];
        if (plain.total > 0 && ours.total > 0)
            std::printf("%lld MiB: wait after the last byte %.1f ms against %.1f ms (%.2f); total %.3f s against "
                        "%.3f s (%.2f)\n",
                        static_cast<long long>(bytes >> 20), ours.wait * 1000, plain.wait * 1000,
                        ours.wait / plain.wait, ours.total, plain.total, ours.total / plain.total);
    }
    return 0;
}
