#include "engine/temp_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuxa::encoder {
namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::unique_ptr<TempOutput> TempOutput::create(const std::string& finalPath, std::string& error)
{
    std::string pattern = folderOf(finalPath) + "/." + fileNameOf(finalPath) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "no se puede crear un archivo en la carpeta de \"" + finalPath + "\": " + std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes the file private; the result gets the rights any new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        error = std::string("no se pueden fijar los permisos de la salida: ") + std::strerror(errno);
        close(fd);
        unlink(name.data());
        return nullptr;
    }
    return std::unique_ptr<TempOutput>(new TempOutput(fd, std::string(name.data()), finalPath));
}

TempOutput::TempOutput(int fd, std::string tempPath, std::string finalPath)
    : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath))
{
    buffer_.reserve(kBufferBytes);
}

TempOutput::~TempOutput()
{
    discard();
}

bool TempOutput::fail(const std::string& what)
{
    if (error_.empty())
        error_ = what + ": " + std::strerror(errno);
    return false;
}

bool TempOutput::flushBuffer()
{
    std::size_t offset = 0;
    while (offset < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + offset, buffer_.size() - offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("no se puede escribir la salida");
        }
        offset += static_cast<std::size_t>(n);
    }
    written_ += buffer_.size();
    buffer_.clear();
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
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("no se puede escribir la salida");
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::commit(std::string& error)
{
    bool ok = error_.empty() && !done_ && flushBuffer();
    if (ok && ::fsync(fd_) != 0)
        ok = fail("no se puede guardar la salida en el disco");
    if (ok && ::close(fd_) != 0)
        ok = fail("no se puede cerrar la salida");
    if (ok) {
        fd_ = -1;
        if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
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
        ::close(fd_);
    fd_ = -1;
    ::unlink(tempPath_.c_str());
}

} // namespace nuxa::encoder
