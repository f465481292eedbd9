#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace nuxa::encoder {

// Leaves the elements a resize adds as they are: every sample of a segment is written over
// at once, and clearing megabytes first would cost the reading thread as much again. A buffer
// of megabytes starts on a 2 MiB boundary, so large pages (where the platform gives them) can
// cover all of it rather than the inside of it.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    static constexpr std::size_t kLargeAlignment = std::size_t(2) << 20;

    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n < kLargeAlignment / sizeof(T))
            return std::allocator<T>::allocate(n);
        if (n > std::allocator_traits<std::allocator<T>>::max_size(*this))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kLargeAlignment)));
    }
    void deallocate(T* data, std::size_t n) noexcept
    {
        if (n < kLargeAlignment / sizeof(T))
            std::allocator<T>::deallocate(data, n);
        else
            ::operator delete(data, std::align_val_t(kLargeAlignment));
    }
    template <typename U>
    void construct(U* where) noexcept
    {
        ::new (static_cast<void*>(where)) U;
    }
    template <typename U, typename... Args>
    void construct(U* where, Args&&... args)
    {
        ::new (static_cast<void*>(where)) U(std::forward<Args>(args)...);
    }
};

// 16-bit values as the floats libsndfile reads from the same file: v / 32768, exactly.
void widenSixteenBit(const std::int16_t* from, std::size_t count, float* to);

// The samples of one segment of a parallel encode, interleaved. A stream of 16-bit (or 8-bit)
// samples is held in 16 bits, half the room of floats, so a segment can be twice as long for
// the same memory and its warm-up repeated half as often; the floats given back are exactly
// the ones stored.
class SegmentSamples {
public:
    // Told of each buffer taken, before anything is written to it (a segment's megabytes are
    // first touched page by page, and the platform may offer larger pages).
    using NewRoomAdvice = void (*)(void* data, std::size_t bytes);

    // Whether the stream's samples are all whole multiples of 1/32768 within full scale: what
    // libsndfile reads from 16-bit and 8-bit integer files.
    explicit SegmentSamples(bool sixteenBit = false, NewRoomAdvice advice = nullptr)
        : sixteenBit_(sixteenBit), advice_(advice)
    {
    }

    // Room for `frames` frames of `channels` samples; what was there before is not kept.
    void resize(std::size_t frames, int channels);
    std::size_t frames() const { return frames_; }
    int channels() const { return static_cast<int>(channels_); }

    // Writes `count` frames from `from` at frame `at`.
    void store(std::size_t at, const float* from, std::size_t count);
    // Where frame `at` is held, in a 16-bit buffer: a reader of 16-bit values writes there, and
    // that is storing them (value v is the float v / 32768).
    std::int16_t* sixteenBitAt(std::size_t at) { return narrow_.data() + at * channels_; }
    // Frames [at, at + count) as floats: where they lie, or copied into `scratch`.
    const float* load(std::size_t at, std::size_t count, std::vector<float>& scratch) const;

    // Frees nothing, but holds no frames (the buffer goes round to the next segment).
    void clear() { frames_ = 0; }

private:
    bool sixteenBit_ = false;
    NewRoomAdvice advice_ = nullptr;
    std::size_t channels_ = 1;
    std::size_t frames_ = 0;
    std::vector<float, UnclearedAllocator<float>> wide_;
    std::vector<std::int16_t, UnclearedAllocator<std::int16_t>> narrow_;
};

} // namespace nuxa::encoder
