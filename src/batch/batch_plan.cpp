// Which files of a list may run: none writes a file that another one reads or writes.
#include "batch/batch_list.h"

#include "run/error_line.h"

#include <filesystem>
#include <map>
#include <tuple>

namespace nuxa {

namespace fs = std::filesystem;

namespace {

// A file as the plan compares it. Its full name, tidied; and where it is on disk: its own device
// and inode when it exists, else its folder's with its name there (the leaf), so that a name
// reached through a link to its folder is still the same place.
struct FileKey {
    std::string name;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::string>> place;
};

FileKey fileKey(const std::string& path, const FileLookup& lookup)
{
    std::error_code error;
    fs::path full = fs::absolute(fs::path(path), error);
    if (error)
        full = fs::path(path);
    full = full.lexically_normal();
    FileKey key{full.string(), std::nullopt};
    if (const std::optional<platform::FileStamp> stamp = lookup(key.name))
        key.place = std::make_tuple(stamp->device, stamp->inode, std::string());
    else if (const std::optional<platform::FileStamp> folder = lookup(full.parent_path().string()))
        key.place = std::make_tuple(folder->device, folder->inode, full.filename().string());
    return key;
}

bool sameFile(const FileKey& a, const FileKey& b)
{
    return a.name == b.name || (a.place && a.place == b.place);
}

// Files put in under a name each, found again by either half of their key.
class FileSet {
public:
    void insert(const FileKey& key, const std::string& shownAs)
    {
        byName_.emplace(key.name, shownAs);
        if (key.place)
            byPlace_.emplace(*key.place, shownAs);
    }
    // The name `key`'s file was put in under, when it was.
    std::optional<std::string> find(const FileKey& key) const
    {
        if (const auto named = byName_.find(key.name); named != byName_.end())
            return named->second;
        if (key.place) {
            if (const auto placed = byPlace_.find(*key.place); placed != byPlace_.end())
                return placed->second;
        }
        return std::nullopt;
    }

private:
    std::map<std::string, std::string> byName_;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::string> byPlace_;
};

std::string shortName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// What the files under way read and write, and what the list reads.
struct Neighbours {
    FileSet listInputs;
    FileSet wayInputs;
    FileSet wayOutputs;
    FileSet listOutputs; // of the list's files accepted so far
};

std::optional<std::string> refusal(const FileKey& input, const FileKey& output, const Neighbours& around)
{
    if (sameFile(output, input))
        return "la salida sería la propia entrada";
    if (const auto other = around.listInputs.find(output))
        return "la salida sería «" + *other + "», otra entrada de la lista";
    if (const auto other = around.wayInputs.find(output))
        return "la salida sería «" + *other + "», la entrada de otra codificación pendiente";
    if (const auto other = around.listOutputs.find(output))
        return "otro archivo de la lista («" + *other + "») escribe esta salida";
    if (around.wayOutputs.find(output))
        return "otra codificación pendiente escribe esta salida";
    if (around.wayOutputs.find(input))
        return "la entrada es la salida de otra codificación pendiente, aún sin terminar";
    return std::nullopt;
}

} // namespace

FileLookup systemFileLookup()
{
    return [](const std::string& path) { return platform::fileStamp(path); };
}

std::vector<BatchItem> planBatch(std::vector<BatchItem> items, const std::vector<BatchItem>& underWay,
                                 const FileLookup& lookup)
{
    Neighbours around;
    for (const BatchItem& item : underWay) {
        around.wayInputs.insert(fileKey(item.input, lookup), shortName(item.input));
        around.wayOutputs.insert(fileKey(item.output, lookup), shortName(item.output));
    }
    std::vector<FileKey> inputs;
    inputs.reserve(items.size());
    for (const BatchItem& item : items) {
        inputs.push_back(fileKey(item.input, lookup));
        // A file skipped already reads nothing, but it stays in the list: nothing may overwrite it.
        around.listInputs.insert(inputs.back(), shortName(item.input));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        BatchItem& item = items[i];
        if (item.state == ItemState::Skipped)
            continue;
        const FileKey output = fileKey(item.output, lookup);
        // Its own input is in listInputs too; the plainer reason is asked first.
        if (std::optional<std::string> reason = refusal(inputs[i], output, around)) {
            item.state = ItemState::Skipped;
            item.reason = std::move(*reason);
            continue;
        }
        around.listOutputs.insert(output, shortName(item.input));
    }
    return items;
}

bool outputWritten(const std::optional<platform::FileStamp>& before, const std::optional<platform::FileStamp>& after)
{
    if (!after)
        return false;
    if (!before)
        return true;
    return std::tie(after->device, after->inode, after->changedNs, after->size)
           != std::tie(before->device, before->inode, before->changedNs, before->size);
}

std::string failureReason(std::string_view line)
{
    if (isErrorLine(line)) {
        line.remove_prefix(line.find(':') + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    }
    return std::string(line);
}

} // namespace nuxa
