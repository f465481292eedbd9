#pragma once

// What every fuzz target shares: a check that ends the process (a finding for libFuzzer, a
// failed test for the corpus replay) and a reader that turns the input's bytes into choices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: no se cumple: %s\n", __FILE__, __LINE__, #condition);         \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

namespace nuxa::fuzz {

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    // A number in [0, count).
    std::size_t pick(std::size_t count) { return count ? byte() % count : 0; }
    // Up to `most` bytes, the length taken from the input first.
    std::string text(std::size_t most)
    {
        std::size_t length = pick(most + 1);
        if (length > size_ - at_)
            length = size_ - at_;
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }
    std::string rest()
    {
        std::string out(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return out;
    }
    bool empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace nuxa::fuzz
