#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuxa {

// The extensions of the audio files the encoder reads (those taken one by one only, video and MP3,
// left out), lower case with their dot. A folder given to the window yields the files that carry
// one of them.
const std::vector<std::string>& encoderInputExtensions();

// Whether `name` carries one of those extensions, in any letter case.
bool isEncoderInput(std::string_view name);

// One input of a batch: its full name, and its place below the folder it was found in ("a.wav",
// "disco 1/a.wav"); a file given by itself is just its own name there.
struct BatchInput {
    std::string path;
    std::string relative;
};

// The files the encoder reads in `folder` and every folder below it, in name order (byte order
// of the names, a folder's files and its sub-folders mixed as their names fall). Links to folders
// are not followed, so a link back up cannot make the walk endless. An unreadable folder gives
// what could be read.
std::vector<BatchInput> encoderInputsIn(const std::string& folder);

// The inputs of what the user gave (dropped or chosen): a file stands as given, whatever its
// extension (as the input chooser takes it); a folder gives encoderInputsIn(). Names that are
// neither are left out. The same file given twice counts once.
std::vector<BatchInput> batchInputs(const std::vector<std::string>& given);

// The output an input becomes: the input button's rule (beside it, ".mp3" for its extension, then
// the change-extension option's). With `outputFolder` non-empty (the output name is an existing
// folder) the name goes into that folder instead, below the sub-folders it was found in.
std::string batchOutput(const BatchInput& input, bool changeExtension, const std::string& outputFolder);

// What the one question about existing outputs allows.
enum class ExistingOutputs { OverwriteAll, SkipExisting, Stop };

// One file of the queue, from waiting to its end.
enum class ItemState { Waiting, Running, Done, Failed, Skipped, Cancelled };

struct BatchItem {
    std::string input;
    std::string output;
    std::uint64_t weight = 1; // the input's size: what its share of the batch's time is guessed from
    ItemState state = ItemState::Waiting;
    double done = 0;          // while it runs: its share done, 0 to 1
    std::string reason;       // why it failed or was skipped
};

// The files that run one after another. Nothing here starts anything: the caller asks which item
// is next, starts it and reports its end. Items are never removed, so an index stays valid.
class BatchQueue {
public:
    // Adds a waiting item and returns its index. An item whose output another waiting or running
    // item will write, or whose output is its own input, is added already skipped, with the reason:
    // two encoders never write one file, and none overwrites the file it reads.
    std::size_t add(BatchItem item);
    // Adds an item that the one question left out.
    std::size_t addSkipped(BatchItem item, std::string reason);

    const std::vector<BatchItem>& items() const { return items_; }
    const BatchItem& at(std::size_t index) const { return items_.at(index); }

    // The first waiting item, when fewer than `atOnce` run; else none. Whatever runs together
    // writes different outputs, since add() never queues a second writer of one.
    std::optional<std::size_t> next(std::size_t atOnce = 1) const;
    // The first running item, and all of them in order.
    std::optional<std::size_t> running() const;
    std::vector<std::size_t> allRunning() const;
    // Whether a waiting or running item writes `output`.
    bool writes(std::string_view output) const;

    // Starts a waiting item; at most `atOnce` run together.
    void start(std::size_t index, std::size_t atOnce = 1);
    // A running item's share done, 0 to 1.
    void setDone(std::size_t index, double share);
    void finish(std::size_t index, bool succeeded, std::string reason = {});
    // Cancel: the running item and every waiting one end as cancelled.
    void cancel();

    // True while something waits or runs.
    bool busy() const;
    std::size_t count(ItemState state) const;

    // The whole batch's share done, 0 to 100: finished items by their weight, running ones by their
    // share done of their weight. Skipped and cancelled items do not count.
    double percent() const;
    // The time left, from the time spent so far and the share done; none before any share is done.
    std::optional<double> secondsLeft(double secondsSpent) const;

private:
    std::vector<BatchItem> items_;
};

// The Spanish word for a state, as the list shows it.
std::string stateText(ItemState state);

// "12 archivos codificados, 1 con error": the notice at the end of a batch.
std::string batchSummary(std::size_t done, std::size_t failed);

} // namespace nuxa
