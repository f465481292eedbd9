/*
 * Finds encoder inputs in what the user gave, names their outputs and keeps the BatchQueue of item
 * states, with no Qt. Folders are walked recursively with std::filesystem, sorted by name, and
 * files stay only if their lower-case extension is in the list built from kAudioInputFormats. The
 * queue appends items and has no removal, so the indices addAll returns stay valid. The caller
 * moves items from Waiting to Running with start, then to Done or Failed with finish, and cancel
 * ends whatever is left. percent, the summaries and the state texts all read that one vector.
 */
#include "batch/batch_list.h"

#include "files/audio_formats.h"
#include "files/file_names.h"
#include "run/progress_line.h"
#include "run/run_texts.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nuxa {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text)
{
    // Lowers ASCII letters only; bytes of 0x80 and above pass through, so UTF-8 names stay intact,
    // e.g. ".WAV" becomes ".wav".
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

void walk(const fs::path& folder, const std::string& below, std::vector<BatchInput>& found)
{
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened adds nothing and ends this branch of the walk.
    if (error)
        return;
    std::vector<fs::directory_entry> sorted;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        // An error while listing stops the listing but keeps the entries read so far.
        if (error)
            break;
        sorted.push_back(*it);
    }
    std::sort(sorted.begin(), sorted.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        // Plain byte comparison of the names: "B.wav" comes before "a.wav", since upper-case
        // letters sort first.
        return a.path().filename().string() < b.path().filename().string();
    });
    for (const fs::directory_entry& entry : sorted) {
        const std::string name = entry.path().filename().string();
        // Sub-folders are joined with '/' on every platform; batchOutput reads this name with
        // POSIX separators.
        const std::string relative = below.empty() ? name : below + "/" + name;
        std::error_code kindError;
        // is_symlink looks at the link itself while is_directory follows it, so only links to
        // folders are skipped; a link to an audio file is still taken below.
        if (entry.is_symlink(kindError) && entry.is_directory(kindError))
            continue;
        // A failed kind check returns false, so an entry whose kind cannot be read is left out.
        if (entry.is_directory(kindError))
            walk(entry.path(), relative, found);
        else if (entry.is_regular_file(kindError) && isEncoderInput(name))
            found.push_back({entry.path().string(), relative});
    }
}

} // namespace

const std::vector<std::string>& encoderInputExtensions()
{
    // The one list of what the encoder reads, each extension with its dot.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const AudioFormat& format : kAudioInputFormats) {
            // Each format's extensions are space-separated words; each one is stored with a
            // leading dot.
            std::istringstream words{std::string(format.extensions)};
            for (std::string word; words >> word;)
                all.push_back("." + word);
        }
        return all;
    }();
    return extensions;
}

bool isEncoderInput(std::string_view name)
{
    const std::string extension = lowerCase(extensionOf(name, kPosixSeparators));
    const auto& known = encoderInputExtensions();
    // A name with no extension is never an input.
    return !extension.empty() && std::find(known.begin(), known.end(), extension) != known.end();
}

std::vector<BatchInput> encoderInputsIn(const std::string& folder)
{
    std::vector<BatchInput> found;
    walk(fs::path(folder), std::string(), found);
    return found;
}

std::vector<BatchInput> batchInputs(const std::vector<std::string>& given)
{
    std::vector<BatchInput> inputs;
    std::set<std::string> seen;
    const auto take = [&](BatchInput input) {
        // The first occurrence of a path wins, with its relative name. For example, a folder and a
        // file inside it given together list that file once.
        if (seen.insert(input.path).second)
            inputs.push_back(std::move(input));
    };
    for (const std::string& name : given) {
        std::error_code error;
        const fs::file_status status = fs::status(name, error);
        // Names whose status cannot be read, including those that do not exist, are skipped.
        if (error)
            continue;
        if (fs::is_directory(status)) {
            for (BatchInput& input : encoderInputsIn(name))
                take(std::move(input));
        } else if (fs::is_regular_file(status)) {
            // A file given alone is taken whatever its extension, and its relative name is just
            // its file name.
            take({name, fs::path(name).filename().string()});
        }
    }
    return inputs;
}

std::string batchOutput(const BatchInput& input, bool changeExtension, const std::string& outputFolder)
{
    std::string output;
    if (outputFolder.empty()) {
        // With no output folder, the output sits beside the input, named with native separators.
        output = derivedOutputName(input.path, kNativeSeparators);
    } else {
        output = outputFolder;
        // back() is safe here because the folder is non-empty.
        if (output.back() != '/')
            output += '/';
        // The input's sub-folders are kept under the output folder: "/out" with "disco 1/a.wav"
        // gives "/out/disco 1/" followed by the name derived from "a.wav".
        output += derivedOutputName(input.relative, kPosixSeparators);
    }
    if (changeExtension)
        output = changedExtension(output, input.path, true, kNativeSeparators);
    return output;
}

std::vector<std::size_t> BatchQueue::addAll(std::vector<BatchItem> items, const std::vector<BatchItem>& alsoUnderWay,
                                            const FileLookup& lookup)
{
    // Plans against the queue's own waiting and running items and the runs outside it together.
    std::vector<BatchItem> around = underWay();
    around.insert(around.end(), alsoUnderWay.begin(), alsoUnderWay.end());
    std::vector<std::size_t> added;
    for (BatchItem& item : planBatch(std::move(items), around, lookup)) {
        if (item.state != ItemState::Skipped)
            item.state = ItemState::Waiting;
        items_.push_back(std::move(item));
        added.push_back(items_.size() - 1);
    }
    return added;
}

std::size_t BatchQueue::add(BatchItem item, const FileLookup& lookup)
{
    // Set before planning, so planBatch sees a file that has not been skipped.
    item.state = ItemState::Waiting;
    std::vector<BatchItem> one;
    one.push_back(std::move(item));
    return addAll(std::move(one), {}, lookup).front();
}

std::size_t BatchQueue::addSkipped(BatchItem item, std::string reason)
{
    item.state = ItemState::Skipped;
    item.reason = std::move(reason);
    items_.push_back(std::move(item));
    return items_.size() - 1;
}

std::optional<std::size_t> BatchQueue::next(std::size_t atOnce) const
{
    // No slot is free once `atOnce` items run; with `atOnce` 0 nothing is ever next.
    if (count(ItemState::Running) >= atOnce)
        return std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].state == ItemState::Waiting)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> BatchQueue::running() const
{
    const std::vector<std::size_t> all = allRunning();
    return all.empty() ? std::nullopt : std::optional<std::size_t>(all.front());
}

std::vector<std::size_t> BatchQueue::allRunning() const
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].state == ItemState::Running)
            found.push_back(i);
    }
    return found;
}

std::vector<BatchItem> BatchQueue::underWay() const
{
    std::vector<BatchItem> found;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(found), [](const BatchItem& item) {
        return item.state == ItemState::Waiting || item.state == ItemState::Running;
    });
    return found;
}

void BatchQueue::start(std::size_t index, std::size_t atOnce)
{
    if (items_.at(index).state != ItemState::Waiting || count(ItemState::Running) >= atOnce)
        throw std::logic_error("la cola solo empieza un archivo en espera, y no más de los que caben a la vez");
    items_[index].state = ItemState::Running;
    // The share done restarts at zero for each start.
    items_[index].done = 0;
}

void BatchQueue::setDone(std::size_t index, double share)
{
    if (items_.at(index).state == ItemState::Running)
        items_[index].done = std::clamp(share, 0.0, 1.0);
}

void BatchQueue::finish(std::size_t index, bool succeeded, std::string reason)
{
    BatchItem& item = items_.at(index);
    if (item.state != ItemState::Running)
        return; // ended by a cancel already
    item.state = succeeded ? ItemState::Done : ItemState::Failed;
    item.reason = std::move(reason);
}

void BatchQueue::cancel()
{
    for (BatchItem& item : items_) {
        // Done, Failed and Skipped items keep their state.
        if (item.state == ItemState::Running)
            item.state = ItemState::Cancelled;
        else if (item.state == ItemState::Waiting)
            item.state = ItemState::NotStarted;
    }
}

bool BatchQueue::busy() const
{
    return std::any_of(items_.begin(), items_.end(), [](const BatchItem& item) {
        return item.state == ItemState::Waiting || item.state == ItemState::Running;
    });
}

std::size_t BatchQueue::count(ItemState state) const
{
    return std::size_t(std::count_if(items_.begin(), items_.end(), [state](const BatchItem& item) { return item.state == state; }));
}

double BatchQueue::percent() const
{
    double total = 0;
    double done = 0;
    for (const BatchItem& item : items_) {
        // A weight of 0 counts as 1, so every counted item adds to the total.
        const double weight = double(std::max<std::uint64_t>(item.weight, 1));
        switch (item.state) {
        case ItemState::Skipped:
            break;
        case ItemState::Cancelled:
        case ItemState::NotStarted:
            total += weight; // what a cancel left undone; a cancelled file's work is thrown away
            break;
        case ItemState::Done:
        case ItemState::Failed:
            total += weight;
            done += weight;
            break;
        case ItemState::Running:
            total += weight;
            done += weight * item.done;
            break;
        case ItemState::Waiting:
            total += weight;
            break;
        }
    }
    // For example, weights 100 Done and 300 Running at 0.5 give 250 of 400, which is 62.5. A queue
    // with nothing counted gives 0.
    return total > 0 ? 100.0 * done / total : 0.0;
}

std::optional<double> BatchQueue::secondsLeft(double secondsSpent) const
{
    const double share = percent() / 100.0;
    if (share <= 0 || secondsSpent < 0)
        return std::nullopt;
    // Scales the time spent by what remains over what is done: 30 s at 25 % leaves 30 × 0.75 /
    // 0.25 = 90 s.
    return secondsSpent * (1 - share) / share;
}

std::string stateText(ItemState state)
{
    switch (state) {
    case ItemState::Waiting: return "En espera";
    case ItemState::Running: return "Codificando";
    case ItemState::Done: return "Hecho";
    case ItemState::Failed: return "Error";
    case ItemState::Skipped: return "Omitido";
    case ItemState::Cancelled: return "Cancelado";
    case ItemState::NotStarted: return "Sin empezar";
    }
    // Reached only by a value outside the enum's named states; it gives an empty text.
    return {};
}

std::string itemStateText(const BatchItem& item, std::uint64_t writtenBytes, double seconds)
{
    std::string text = stateText(item.state);
    switch (item.state) {
    case ItemState::Running:
        // Truncated, not rounded: a share of 0.379 shows as 37 %.
        text += " " + std::to_string(int(item.done * 100)) + " %";
        break;
    case ItemState::Done:
        text += ": " + sizeText(writtenBytes) + " en " + clockText(seconds);
        break;
    case ItemState::Failed:
    case ItemState::Skipped:
        if (!item.reason.empty())
            text += ": " + item.reason;
        break;
    default:
        break;
    }
    return text;
}

std::string batchSummary(std::size_t done, std::size_t failed, std::size_t cancelled, std::size_t notStarted)
{
    // Only the done and cancelled counts change with the singular; "con error" and "sin empezar"
    // read the same for any count.
    std::string text = std::to_string(done) + (done == 1 ? " archivo codificado" : " archivos codificados");
    if (failed > 0)
        text += ", " + std::to_string(failed) + " con error";
    if (cancelled > 0)
        text += ", " + std::to_string(cancelled) + (cancelled == 1 ? " cancelado" : " cancelados");
    if (notStarted > 0)
        text += ", " + std::to_string(notStarted) + " sin empezar";
    return text;
}

std::string batchSummary(const BatchQueue& queue)
{
    return batchSummary(queue.count(ItemState::Done), queue.count(ItemState::Failed), queue.count(ItemState::Cancelled),
                        queue.count(ItemState::NotStarted));
}

std::string existingOutputsQuestion(const std::vector<std::string>& outputs, std::size_t shown)
{
    const bool one = outputs.size() == 1;
    std::string text = one ? "Ya existe 1 archivo de salida:\n"
                           : "Ya existen " + std::to_string(outputs.size()) + " archivos de salida:\n";
    for (std::size_t i = 0; i < outputs.size() && i < shown; ++i)
        text += (i > 0 ? "\n" : "") + outputs[i];
    // For example, 20 outputs with `shown` at 15 name 15 of them, then add "… y 5 más".
    if (outputs.size() > shown)
        text += "\n… y " + std::to_string(outputs.size() - shown) + " más";
    text += one ? "\n\n¿Lo sobreescribo?" : "\n\n¿Los sobreescribo?";
    return text;
}

} // namespace nuxa
