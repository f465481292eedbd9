#include "engine/mp3_stream.h"

#include "logic/info_tag.h"
#include "logic/last_frame.h"
#include "logic/riff_wave.h"

namespace nuxa::encoder {

bool Mp3Stream::begin(std::vector<std::uint8_t> ownInfoFrame)
{
    ownInfoFrame_ = std::move(ownInfoFrame);
    if (riff_) {
        const std::vector<std::uint8_t> room(kMp3WaveHeaderBytes, 0);
        if (!output_.append(room.data(), room.size()))
            return false;
    } else if (!tags_.empty() || gainExpected_) {
        // The ReplayGain is known only at the end: the tag holds room for its widest texts.
        const std::vector<std::uint8_t> tag = buildId3v2Tag(tags_, replayGainPlaceholderTexts());
        id3Bytes_ = tag.size();
        if (!output_.append(tag.data(), tag.size()))
            return false;
    }
    if (!ownInfoFrame_.empty()) {
        skipKnown_ = true;
        infoBytes_ = ownInfoFrame_.size();
        bytes_ = infoBytes_;
        return output_.append(ownInfoFrame_.data(), ownInfoFrame_.size());
    }
    return true;
}

std::uint64_t Mp3Stream::streamStart() const
{
    return riff_ ? kMp3WaveHeaderBytes : id3Bytes_;
}

bool Mp3Stream::passToScanner(const std::uint8_t* data, std::size_t size)
{
    if (!skipKnown_) {
        while (size > 0 && head_.size() < 4) {
            head_.push_back(*data++);
            --size;
        }
        if (head_.size() < 4)
            return true;
        const auto header = parseFrameHeader(head_.data(), head_.size());
        if (!header)
            return false;
        skipKnown_ = true;
        infoBytes_ = static_cast<std::uint64_t>(header->frameBytes);
        skip_ = infoBytes_ - 4;
    }
    const std::size_t skipped = skip_ < size ? static_cast<std::size_t>(skip_) : size;
    skip_ -= skipped;
    return frames_.feed(data + skipped, size - skipped);
}

Problem Mp3Stream::problem() const
{
    if (output_.problem())
        return *output_.problem();
    return Problem{Failure::BadFrames};
}

// Why a write to the output failed. The output says why; the write refused without a failure
// of its own only once the output was committed or discarded, which no finish() follows.
Problem Mp3Stream::outputProblem() const
{
    return output_.problem() ? *output_.problem() : Problem{Failure::OutputWrite};
}

bool Mp3Stream::emit(const std::uint8_t* data, std::size_t size)
{
    bytes_ += size;
    if (!passToScanner(data, size))
        return false;
    return output_.append(data, size);
}

bool Mp3Stream::append(const std::uint8_t* data, std::size_t size)
{
    return riff_ ? holdLastFrame(data, size) : emit(data, size);
}

// Writes every frame that another follows; the last one stays in held_.
bool Mp3Stream::holdLastFrame(const std::uint8_t* data, std::size_t size)
{
    held_.insert(held_.end(), data, data + size);
    std::size_t at = 0;
    while (held_.size() - at >= 4) {
        const auto header = parseFrameHeader(held_.data() + at, held_.size() - at);
        if (!header) {
            at = held_.size(); // not a frame: the scanner says so
            break;
        }
        if (held_.size() - at <= std::size_t(header->frameBytes))
            break;
        at += std::size_t(header->frameBytes);
    }
    const bool ok = emit(held_.data(), at);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
    return ok;
}

// GStreamer's WAV reader gives up on a "data" chunk of odd length, and a pad byte after the
// last frame makes other readers report garbage: the stream itself is made even by its last
// frame, which no decoder reads main data past.
bool Mp3Stream::evenOut()
{
    // With nothing written yet, the frame held is the library's Info placeholder.
    if (!held_.empty() && bytes_ > 0 && (bytes_ + held_.size()) % 2 == 1 && evenOutLastFrame(held_))
        lastFrameChanged_ = true;
    const bool ok = emit(held_.data(), held_.size());
    held_.clear();
    return ok;
}

Outcome Mp3Stream::completeInfoFrame(std::vector<std::uint8_t>& infoFrame, const Ending& ending)
{
    const bool ours = infoFrame.empty();
    if (ours)
        infoFrame = ownInfoFrame_;
    if (infoFrame.size() != infoBytes_)
        return Problem{Failure::InfoTagRoom};
    const auto header = parseFrameHeader(infoFrame.data(), infoFrame.size());
    if (!header)
        return Problem{Failure::InfoTagNotFrame};
    const std::uint64_t total = std::uint64_t(audioFrames()) * std::uint64_t(header->samplesPerFrame);
    if (ours || ending.rewrite || lastFrameChanged_) {
        std::int64_t padding = ending.encoderPadding;
        if (padding < 0)
            padding = std::int64_t(total) - std::int64_t(ending.samples) - ending.encoderDelay;
        if (padding < 0 || std::uint64_t(padding) + std::uint64_t(ending.encoderDelay) > total)
            return Problem{Failure::FramesMissing};
        StreamSummary summary;
        summary.frames = audioFrames();
        summary.bytes = static_cast<std::uint32_t>(bytes_);
        summary.toc = frames_.seekTable();
        summary.encoderDelay = ending.encoderDelay;
        summary.encoderPadding = static_cast<int>(padding);
        summary.musicCrc = frames_.crc();
        if (bytes_ > 0xFFFFFFFFull || !rewriteInfoTag(infoFrame.data(), infoFrame.size(), summary))
            return Problem{Failure::InfoTagIncomplete};
    }
    if (const auto& gain = ending.replayGain;
        gain && !writeReplayGainFields(infoFrame.data(), infoFrame.size(), lamePeakField(gain->peak),
                                       lameRadioGainField(gain->gainDb)))
        return Problem{Failure::InfoTagReplayGain};
    const auto tag = parseInfoTag(infoFrame.data(), infoFrame.size());
    if (!tag || !tag->hasLameExtension || tag->frames != audioFrames())
        return Problem{Failure::InfoTagMismatch};
    samples_ = total - std::uint64_t(tag->encoderDelay) - std::uint64_t(tag->encoderPadding);
    return {};
}

Outcome Mp3Stream::writeId3Tag(const std::optional<ReplayGain>& gain)
{
    if (id3Bytes_ == 0)
        return {};
    // A tag of padding alone is no valid tag: with neither tags nor figures it names the encoder.
    const std::vector<std::uint8_t> tag =
        buildId3v2Tag(tags_, gain ? replayGainTexts(*gain) : std::vector<UserText>(), id3Bytes_,
                      tags_.empty() && !gain ? software_ : std::string());
    if (tag.size() != id3Bytes_)
        return Problem{Failure::Id3TagRoom};
    if (!output_.writeAt(0, tag.data(), tag.size()))
        return outputProblem();
    return {};
}

Outcome Mp3Stream::writeWaveHeader(const FrameHeader& header, int encoderDelay, int channels,
                                   const std::optional<ReplayGain>& gain)
{
    // Only where the last frame could not be changed (see evenOutLastFrame: a padded frame at
    // the highest bitrate, full to its last byte) does a zero byte after it even the chunk.
    const std::uint64_t dataBytes = bytes_ + (bytes_ & 1);
    if (dataBytes > kMaxMp3WaveDataBytes)
        return Problem{Failure::TooLargeForRiff};
    Mp3WaveFormat format;
    format.channels = channels;
    format.sampleRateHz = header.sampleRateHz;
    format.averageBytesPerSecond = averageBytesPerSecond(bytes_, samples_, header.sampleRateHz);
    format.blockSize = static_cast<int>(bytes_ / (std::uint64_t(audioFrames()) + 1));
    // What a decoder at the WAV level drops: the Info frame (it decodes to silence), the
    // encoder's delay and the decoder's own.
    format.codecDelay = header.samplesPerFrame + encoderDelay + kDecoderDelaySamples;
    format.sampleCount = static_cast<std::uint32_t>(samples_);
    format.dataBytes = static_cast<std::uint32_t>(dataBytes);
    const std::vector<std::uint8_t> tags = id3Chunk(gain);
    format.trailingBytes = static_cast<std::uint32_t>(tags.size());
    const std::vector<std::uint8_t> wave = mp3WaveHeader(format);
    const std::uint8_t zero = 0;
    if ((dataBytes != bytes_ && !output_.append(&zero, 1)) || !output_.append(tags.data(), tags.size()) ||
        !output_.writeAt(0, wave.data(), wave.size()))
        return outputProblem();
    return {};
}

std::vector<std::uint8_t> Mp3Stream::id3Chunk(const std::optional<ReplayGain>& gain) const
{
    // The ID3v2 tag after the data, in a chunk of its own, as WAV taggers and players keep it.
    if (tags_.empty() && !gain)
        return {};
    std::vector<std::uint8_t> tag = buildId3v2Tag(tags_, gain ? replayGainTexts(*gain) : std::vector<UserText>());
    tag = buildId3v2Tag(tags_, gain ? replayGainTexts(*gain) : std::vector<UserText>(), tag.size() + (tag.size() & 1));
    std::vector<std::uint8_t> chunk{'i', 'd', '3', ' '};
    for (int shift = 0; shift < 32; shift += 8)
        chunk.push_back(std::uint8_t(tag.size() >> shift));
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    return chunk;
}

Outcome Mp3Stream::finish(Ending ending)
{
    if (!evenOut())
        return problem();
    if (!frames_.ok() || !frames_.atFrameBoundary() || !skipKnown_ || skip_ != 0)
        return Problem{Failure::BadFrames};
    std::vector<std::uint8_t>& infoFrame = ending.libraryInfoFrame;
    if (Outcome completed = completeInfoFrame(infoFrame, ending); !completed)
        return completed;
    if (!output_.writeAt(streamStart(), infoFrame.data(), infoFrame.size()))
        return outputProblem();
    if (!riff_)
        return writeId3Tag(ending.replayGain);
    const auto header = parseFrameHeader(infoFrame.data(), infoFrame.size());
    const auto tag = parseInfoTag(infoFrame.data(), infoFrame.size());
    return writeWaveHeader(*header, tag->encoderDelay, ending.channels, ending.replayGain);
}

} // namespace nuxa::encoder
