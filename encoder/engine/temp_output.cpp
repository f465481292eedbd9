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

std::string reason()
{
    return systemErrorText(errno);
}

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
    // Through a symbolic link the data goes to the link's target, and the link stays.
    const std::optional<std::string> target = platform::followLinks(finalPath);
    if (!target) {
        const bool throughLinks = errno == ELOOP;
        error = (throughLinks ? "no se puede seguir el enlace \"" : "no se puede crear \"") + finalPath + "\": " + reason();
        return nullptr;
    }
    const std::string folder = platform::folderOf(*target);
    const std::string outputName = platform::fileNameOf(*target);
    const int folderFd = platform::openFolder(folder);
    if (folderFd < 0) {
        error = "no se puede crear un archivo en la carpeta de \"" + finalPath + "\": " + reason();
        return nullptr;
    }
    const std::size_t limit = platform::nameLimit(folder);
    removeAbandonedTemps(folderFd, outputName, limit);

    const std::optional<platform::FileProtection> existing = platform::protectionOf(*target);
    // Replacing a file is refused where writing into it would be.
    if (existing && !platform::mayWrite(*target)) {
        error = "no se puede sustituir \"" + finalPath + "\": " + reason();
        platform::closeFile(folderFd);
        return nullptr;
    }
    std::string name = tempNamePattern(outputName, platform::currentProcessId(), limit);
    const int fd = platform::createUniqueFileIn(folderFd, name);
    if (fd < 0) {
        error = "no se puede crear un archivo en la carpeta de \"" + finalPath + "\": " + reason();
        platform::closeFile(folderFd);
        return nullptr;
    }
    // From here the destructor removes the file again on every way out.
    std::unique_ptr<TempOutput> output(new TempOutput(folderFd, fd, name, *target));
    // Where locks are not offered (some network shares) the file's age alone keeps a later run
    // from taking it for a leftover.
    platform::holdWhileWriting(fd);
    if (!(existing ? platform::applyProtection(fd, *existing) : platform::applyNewFileMode(fd))) {
        error = "no se pueden fijar los permisos de la salida: " + reason();
        return nullptr;
    }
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
bool TempOutput::fail(const std::string& what)
{
    if (error_.empty())
        error_ = what + ": " + reason();
    return false;
}

bool TempOutput::flushBuffer()
{
    if (!platform::writeAll(fd_, buffer_.data(), buffer_.size()))
        return fail("no se puede escribir la salida");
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
    if (done_ || !error_.empty())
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
    if (done_ || !error_.empty() || !flushBuffer())
        return false;
    if (!platform::writeAllAt(fd_, offset, data, size))
        return fail("no se puede escribir la salida");
    return true;
}

bool TempOutput::commit(std::string& error)
{
    bool ok = error_.empty() && !done_ && flushBuffer();
    if (ok && !platform::syncFile(fd_))
        ok = fail("no se puede guardar la salida en el disco");
    if (ok && !platform::closeFile(fd_))
        ok = fail("no se puede cerrar la salida");
    if (ok) {
        fd_ = -1;
        if (!platform::renameIn(folderFd_, tempName_, platform::fileNameOf(finalPath_)))
            ok = fail("no se puede dar a la salida el nombre \"" + finalPath_ + "\"");
    }
    if (!ok) {
        error = error_;
        discard();
        return false;
    }
    done_ = true;
    return true;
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
