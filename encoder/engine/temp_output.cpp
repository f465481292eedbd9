#include "engine/temp_output.h"

#include "engine/platform.h"
#include "logic/error_text.h"
#include "logic/temp_name.h"

#include <cerrno>

namespace nuxa::encoder {
namespace {

constexpr std::size_t kBufferBytes = 1 << 18;
// Written data is handed to the disk this much at a time while the encode goes on, rather than
// all of it by the sync at the end, which the user waits for.
constexpr std::uint64_t kWritingStep = 4 << 20;

// What a run killed outright (SIGKILL, a power cut) left behind for this output: a file of
// exactly the name it would have made, ours, untouched for hours and no longer held by its writer.
void removeAbandonedTemps(int folderFd, const std::string& outputName, std::size_t nameLimit)
{
    for (const std::string& name : platform::folderNames(folderFd)) {
        if (const auto writer = tempNameWriter(name, outputName, nameLimit))
            platform::removeIfAbandoned(folderFd, name, *writer, isAbandonedTemp);
    }
}

} // namespace

std::unique_ptr<TempOutput> TempOutput::create(const std::string& finalPath, std::string& error)
{
    Result<std::unique_ptr<TempOutput>> output = create(finalPath);
    if (!output) {
        error = describe(output.problem());
        return nullptr;
    }
    return std::move(output.value());
}

Result<std::unique_ptr<TempOutput>> TempOutput::create(const std::string& finalPath)
{
    // Through a symbolic link the data goes to the link's target, and the link stays.
    const std::optional<std::string> target = platform::followLinks(finalPath);
    if (!target)
        return Problem{errno == ELOOP ? Failure::OutputLinkLoop : Failure::OutputNotCreated, finalPath, errno};
    const std::string folder = platform::folderOf(*target);
    const std::string outputName = platform::fileNameOf(*target);
    const int folderFd = platform::openFolder(folder);
    if (folderFd < 0)
        return Problem{Failure::OutputFolder, finalPath, errno};
    const std::size_t limit = platform::nameLimit(folder);
    removeAbandonedTemps(folderFd, outputName, limit);

    const std::optional<platform::FileProtection> existing = platform::protectionOf(*target);
    // Replacing a file is refused where writing into it would be.
    if (existing && !platform::mayWrite(*target)) {
        const Problem refused{Failure::OutputNotReplaced, finalPath, errno};
        platform::closeFile(folderFd);
        return refused;
    }
    std::string name = tempNamePattern(outputName, platform::currentProcessId(), limit);
    const int fd = platform::createUniqueFileIn(folderFd, name);
    if (fd < 0) {
        const Problem refused{Failure::OutputFolder, finalPath, errno};
        platform::closeFile(folderFd);
        return refused;
    }
    // From here the destructor removes the file again on every way out.
    std::unique_ptr<TempOutput> output(new TempOutput(folderFd, fd, name, *target));
    // Where locks are not offered (some network shares) the file's age alone keeps a later run
    // from taking it for a leftover.
    platform::holdWhileWriting(fd);
    if (!(existing ? platform::applyProtection(fd, *existing) : platform::applyNewFileMode(fd)))
        return Problem{Failure::OutputPermissions, {}, errno};
    // A hard-linked file is replaced under this one name; its other names keep the old data,
    // as with any program that writes a new file and renames it into place.
    if (existing && existing->links == 2)
        output->warnings_.push_back("Aviso: \"" + finalPath +
                                    "\" tiene otro nombre (enlace duro) que conserva el contenido anterior.");
    else if (existing && existing->links > 2)
        output->warnings_.push_back("Aviso: \"" + finalPath + "\" tiene otros " + std::to_string(existing->links - 1) +
                                    " nombres (enlaces duros) que conservan el contenido anterior.");
    return output;
}

TempOutput::TempOutput(int folderFd, int fd, std::string tempName, std::string finalPath)
    : folderFd_(folderFd), fd_(fd), tempName_(std::move(tempName)), finalPath_(std::move(finalPath)),
      identity_(platform::identityOf(fd))
{
    buffer_.reserve(kBufferBytes);
}

TempOutput::~TempOutput()
{
    discard();
    platform::closeFile(folderFd_);
}
bool TempOutput::fail(Failure what, const std::string& file)
{
    if (!problem_)
        problem_ = Problem{what, file, errno};
    return false;
}

bool TempOutput::flushBuffer()
{
    if (!platform::writeAll(fd_, buffer_.data(), buffer_.size()))
        return fail(Failure::OutputWrite);
    written_ += buffer_.size();
    buffer_.clear();
    if (written_ - handedToDisk_ >= kWritingStep) {
        platform::startWriting(fd_, handedToDisk_, written_ - handedToDisk_);
        handedToDisk_ = written_;
    }
    return true;
}

bool TempOutput::append(const std::uint8_t* data, std::size_t size)
{
    if (done_ || problem_)
        return false;
    if (buffer_.size() + size > kBufferBytes && !flushBuffer())
        return false;
    if (size >= kBufferBytes) {
        buffer_.assign(data, data + size);
        return flushBuffer();
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

bool TempOutput::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    if (done_ || problem_ || !flushBuffer())
        return false;
    if (!platform::writeAllAt(fd_, offset, data, size))
        return fail(Failure::OutputWrite);
    return true;
}

bool TempOutput::commit(std::string& error)
{
    const Outcome committed = commit();
    if (!committed)
        error = describe(committed.problem());
    return committed.ok();
}

Outcome TempOutput::commit()
{
    bool ok = !problem_ && !done_ && flushBuffer();
    if (ok && !platform::syncFile(fd_))
        ok = fail(Failure::OutputSync);
    if (ok && !platform::closeFile(fd_))
        ok = fail(Failure::OutputClose);
    if (ok) {
        fd_ = -1;
        if (!platform::renameIn(folderFd_, tempName_, platform::fileNameOf(finalPath_)))
            ok = fail(Failure::OutputRename, finalPath_);
    }
    if (!ok) {
        discard();
        // A second commit, or one after the output was discarded, has no failure of its own.
        return problem_ ? *problem_ : Problem{Failure::OutputWrite};
    }
    done_ = true;
    return {};
}

void TempOutput::discard()
{
    if (done_)
        return;
    done_ = true;
    if (fd_ >= 0)
        platform::closeFile(fd_);
    fd_ = -1;
    if (identity_)
        platform::removeIfSame(folderFd_, tempName_, *identity_);
}

} // namespace nuxa::encoder
