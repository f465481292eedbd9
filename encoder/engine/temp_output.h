#pragma once

#include "engine/platform.h"
#include "logic/error_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The output is built in a temporary file beside it and renamed over it only once complete,
// so a failed or cancelled run neither damages an existing file nor leaves a partial one.
// What a run killed outright leaves is removed by a later run into the same output, once it
// can be shown to be that run's: see isAbandonedTemp().
// A file it replaces keeps its mode (and owner and group where allowed); through a symbolic
// link, the link's target is replaced.
class TempOutput {
public:
    static Result<std::unique_ptr<TempOutput>> create(const std::string& finalPath);
    // The same with the reason in words, for a caller that only shows it.
    static std::unique_ptr<TempOutput> create(const std::string& finalPath, std::string& error);
    ~TempOutput();

    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool append(const std::uint8_t* data, std::size_t size);
    bool writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    std::uint64_t size() const { return written_ + buffer_.size(); }

    // Flushes, syncs and renames; on failure the temporary file is removed.
    Outcome commit();
    bool commit(std::string& error);
    void discard();

    // Why a write failed: the first failure, which every later call repeats. Empty until then.
    const std::optional<Problem>& problem() const { return problem_; }
    // Lines to show before the encode starts (the file it replaces has other names).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    TempOutput(int folderFd, int fd, std::string tempName, std::string finalPath);
    bool flushBuffer();
    bool fail(Failure what, const std::string& file = {});

    // The folder is held open and both names are taken within it: a folder renamed meanwhile
    // neither strands the temporary file nor sends the output elsewhere.
    int folderFd_;
    int fd_;
    std::string tempName_;
    std::string finalPath_;
    std::optional<platform::FileIdentity> identity_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t handedToDisk_ = 0;  // what the system was asked to start writing
    std::optional<Problem> problem_;
    std::vector<std::string> warnings_;
    bool done_ = false;
};

} // namespace nuxa::encoder
