#include "engine/mp3_stream.h"

#include "logic/info_tag.h"
#include "logic/riff_wave.h"

namespace nuxa::encoder {

bool Mp3Stream::begin(std::vector<std::uint8_t> ownInfoFrame)
{
    ownInfoFrame_ = std::move(ownInfoFrame);
    if (riff_) {
        const std::vector<std::uint8_t> room(kMp3WaveHeaderBytes, 0);
        if (!output_.append(room.data(), room.size()))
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

std::string Mp3Stream::failure() const
{
    if (!output_.errorText().empty())
        return output_.errorText();
    return "libmp3lame ha generado tramas no válidas";
}

bool Mp3Stream::append(const std::uint8_t* data, std::size_t size)
{
    bytes_ += size;
    if (!passToScanner(data, size))
        return false;
    return output_.append(data, size);
}

bool Mp3Stream::finish(Ending ending, std::string& error)
{
    std::vector<std::uint8_t>& infoFrame = ending.libraryInfoFrame;
    const int encoderDelay = ending.encoderDelay;
    if (!frames_.ok() || !frames_.atFrameBoundary() || !skipKnown_ || skip_ != 0) {
        error = "libmp3lame ha generado tramas no válidas";
        return false;
    }
    const bool ours = infoFrame.empty();
    if (ours)
        infoFrame = ownInfoFrame_;
    if (infoFrame.size() != infoBytes_) {
        error = "la etiqueta Info no coincide con el espacio reservado para ella";
        return false;
    }
    const auto header = parseFrameHeader(infoFrame.data(), infoFrame.size());
    if (!header) {
        error = "la etiqueta Info no es una trama válida";
        return false;
    }
    const std::uint64_t frameSamples = static_cast<std::uint64_t>(header->samplesPerFrame);
    const std::uint64_t total = std::uint64_t(audioFrames()) * frameSamples;
    if (ours || ending.rewrite) {
        std::int64_t padding = ending.encoderPadding;
        if (padding < 0)
            padding = std::int64_t(total) - std::int64_t(ending.samples) - encoderDelay;
        if (padding < 0 || std::uint64_t(padding) + std::uint64_t(encoderDelay) > total) {
            error = "faltan tramas al final del MP3";
            return false;
        }
        StreamSummary summary;
        summary.frames = audioFrames();
        summary.bytes = static_cast<std::uint32_t>(bytes_);
        summary.toc = seekTableFromBitrates(frames_.bitrates());
        summary.encoderDelay = encoderDelay;
        summary.encoderPadding = static_cast<int>(padding);
        summary.musicCrc = frames_.crc();
        if (bytes_ > 0xFFFFFFFFull || !rewriteInfoTag(infoFrame.data(), infoFrame.size(), summary)) {
            error = "no se puede completar la etiqueta Info";
            return false;
        }
    }
    const auto tag = parseInfoTag(infoFrame.data(), infoFrame.size());
    if (!tag || !tag->hasLameExtension || tag->frames != audioFrames()) {
        error = "la etiqueta Info no describe el MP3 escrito";
        return false;
    }
    samples_ = total - std::uint64_t(tag->encoderDelay) - std::uint64_t(tag->encoderPadding);

    const std::uint64_t start = riff_ ? kMp3WaveHeaderBytes : 0;
    if (!output_.writeAt(start, infoFrame.data(), infoFrame.size())) {
        error = output_.errorText();
        return false;
    }
    if (!riff_)
        return true;

    if (bytes_ > kMaxMp3WaveDataBytes) {
        error = "el MP3 es demasiado grande para un archivo RIFF/WAVE";
        return false;
    }
    Mp3WaveFormat format;
    format.channels = ending.channels;
    format.sampleRateHz = header->sampleRateHz;
    format.averageBytesPerSecond = averageBytesPerSecond(bytes_, samples_, header->sampleRateHz);
    format.blockSize = static_cast<int>(bytes_ / (std::uint64_t(audioFrames()) + 1));
    format.codecDelay = tag->encoderDelay + 529; // the decoder's own delay added
    format.sampleCount = static_cast<std::uint32_t>(samples_);
    format.dataBytes = static_cast<std::uint32_t>(bytes_);
    const std::vector<std::uint8_t> wave = mp3WaveHeader(format);
    const std::uint8_t pad = 0;
    if (!output_.writeAt(0, wave.data(), wave.size()) || ((bytes_ & 1) && !output_.append(&pad, 1))) {
        error = output_.errorText();
        return false;
    }
    return true;
}

} // namespace nuxa::encoder
