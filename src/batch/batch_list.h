#pragma once

#include "run/platform.h"

#include <cstdint>
#include <functional>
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

// One file of the queue, from waiting to its end. A cancel ends a running file as Cancelled and
// a waiting one as NotStarted.
enum class ItemState { Waiting, Running, Done, Failed, Skipped, Cancelled, NotStarted };

struct BatchItem {
    std::string input;
    std::string output;
    std::uint64_t weight = 1; // the input's size: what its share of the batch's time is guessed from
    ItemState state = ItemState::Waiting;
    double done = 0;          // while it runs: its share done, 0 to 1
    std::string reason;       // why it failed or was skipped
    std::string shown;        // the input as its list shows it, below the folder it came from; may be empty
};

// What a file is on disk, links followed (platform::fileStamp by default): the seam through which
// the plan tells two names of one file from two files, and a test plays a file system of its own.
using FileLookup = std::function<std::optional<platform::FileStamp>(const std::string& path)>;
FileLookup systemFileLookup();

// The files of a list as they may run beside `underWay` (the files waiting or running, the
// queue's and single runs'). A file that would write its own input, another input of the list or
// the input of a file under way; write what an earlier file of the list or a file under way
// writes; or read what a file under way is writing, comes back skipped with its reason and is
// never run. Whatever the naming options made of the outputs, no run then writes a file another
// one reads. Names compare as full names tidied of "." and "..", letter case counting; files also
// by what they are on disk (`lookup`), so a link or a second hard link to a file is that file,
// and a file not made yet by its folder's identity and its name, so a link to a folder does not
// hide it. Files that come in skipped stay so and take no part.
std::vector<BatchItem> planBatch(std::vector<BatchItem> items, const std::vector<BatchItem>& underWay,
                                 const FileLookup& lookup = systemFileLookup());

// Whether a run that succeeded left its output: the file is there and is not the one that was
// there before the run (another file, or the same one changed), as `lookup` saw them.
bool outputWritten(const std::optional<platform::FileStamp>& before, const std::optional<platform::FileStamp>& after);

// The reason a failed encoder gave, without the "Error:" it starts its line with: the list says
// "Error: " itself.
std::string failureReason(std::string_view line);

// The files that run one after another. Nothing here starts anything: the caller asks which item
// is next, starts it and reports its end. Items are never removed, so an index stays valid.
class BatchQueue {
public:
    // Adds the files of one list, planned by planBatch() beside what waits or runs here and
    // `alsoUnderWay` (runs outside the queue): a file it refuses is added already skipped, with its
    // reason. Returns their indices.
    std::vector<std::size_t> addAll(std::vector<BatchItem> items, const std::vector<BatchItem>& alsoUnderWay = {},
                                    const FileLookup& lookup = systemFileLookup());
    // Adds one file, as a list of one.
    std::size_t add(BatchItem item, const FileLookup& lookup = systemFileLookup());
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
    // The items waiting or running.
    std::vector<BatchItem> underWay() const;

    // Starts a waiting item; at most `atOnce` run together.
    void start(std::size_t index, std::size_t atOnce = 1);
    // A running item's share done, 0 to 1.
    void setDone(std::size_t index, double share);
    void finish(std::size_t index, bool succeeded, std::string reason = {});
    // Cancel: the running items end as cancelled, the waiting ones as not started.
    void cancel();

    // True while something waits or runs.
    bool busy() const;
    std::size_t count(ItemState state) const;

    // The whole batch's share done, 0 to 100: finished items by their weight, running ones by their
    // share done of their weight. Skipped items do not count; cancelled and unstarted ones count as
    // not done, so a cancelled batch does not read as whole.
    double percent() const;
    // The time left, from the time spent so far and the share done; none before any share is done.
    std::optional<double> secondsLeft(double secondsSpent) const;

private:
    std::vector<BatchItem> items_;
};

// The Spanish word for a state, as the list shows it.
std::string stateText(ItemState state);

// A file's row in the list: its state, how far it is ("Codificando 37 %") and why it failed or
// was skipped ("Error: …", "Omitido: …"); a finished file's with the size written and the time
// its encoder took ("Hecho: 3,2 MB en 0:12").
std::string itemStateText(const BatchItem& item, std::uint64_t writtenBytes = 0, double seconds = 0);

// "12 archivos codificados, 1 con error", and after a cancel ", 1 cancelado, 3 sin empezar": the
// end of a batch, in the list and in the notice.
std::string batchSummary(std::size_t done, std::size_t failed, std::size_t cancelled = 0, std::size_t notStarted = 0);
std::string batchSummary(const BatchQueue& queue);

// The one question about the outputs that exist (full names): at most `shown` of them named, the
// rest counted, in the singular for one.
std::string existingOutputsQuestion(const std::vector<std::string>& outputs, std::size_t shown = 15);

} // namespace nuxa
