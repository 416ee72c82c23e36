#include "units/conversion_pipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp/vector_clones.h"
#include "packets/byte_order.h"

// A fused multiply-add rounds once where the one-frame path rounds twice; contraction
// would break the byte identity with it. The build says so too (-ffp-contract=off for this
// file), which also covers compilers that ignore this pragma.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace zorv {

namespace {

// x4, rounded half to even, negated and saturated at the 16-bit limits: the conversion's
// scaling, with the instructions of the one-frame path (a clamp that sends a NaN to the
// low limit, the conversion in the default rounding mode, the saturating 16-bit pack),
// so the two agree on every value.
// The results go straight into the packet as little-endian words (the vector paths run
// on little-endian processors only).
void scaleTail(const double* in, std::uint8_t* out, std::size_t i, std::size_t n) {
    for (; i < n; ++i) {
        double r = -std::nearbyint(in[i] * 4.0);
        r = r >= -32768.0 ? r : -32768.0;
        r = r <= 32767.0 ? r : 32767.0;
        storeLe16(out + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(r)));
    }
}

#if defined(__x86_64__) || defined(__SSE2__)
void scaleSse2(const double* in, std::uint8_t* out, std::size_t n) {
    const __m128d scale = _mm_set1_pd(-4.0), lo = _mm_set1_pd(-1e9), hi = _mm_set1_pd(1e9);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(in + i), scale), lo), hi));
        const __m128i b = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(in + i + 2), scale), lo), hi));
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
    scaleTail(in, out, i, n);
}

#if defined(__GNUC__)
__attribute__((target("avx2"))) void scaleAvx2(const double* in, std::uint8_t* out, std::size_t n) {
    const __m256d scale = _mm256_set1_pd(-4.0), lo = _mm256_set1_pd(-1e9), hi = _mm256_set1_pd(1e9);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_loadu_pd(in + i), scale), lo), hi));
        const __m128i b =
            _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_loadu_pd(in + i + 4), scale), lo), hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
    }
    scaleTail(in, out, i, n);
}
#endif
#endif

PacketBlockFilter::Scale chooseScale() {
#if defined(__x86_64__) || defined(__SSE2__)
#if defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return scaleAvx2;
#endif
    return scaleSse2;
#else
    return [](const double* in, std::uint8_t* out, std::size_t n) { scaleTail(in, out, 0, n); };
#endif
}

// One section over one frame of `width` values, in place; per value the expressions and
// their order are those of IirFilterBank::process. A width known at compile time
// (kWidth, 0 when not) lets the compiler keep whole frames in the widest registers.
template <bool kUnitB0, bool kB2IsB0, std::size_t kWidth>
[[gnu::always_inline]] inline void sectionStep(const IirFilter::Section& s, double* __restrict z1,
                                               double* __restrict z2, double* __restrict x, std::size_t runtimeWidth) {
    const std::size_t width = kWidth != 0 ? kWidth : runtimeWidth;
    for (std::size_t c = 0; c < width; ++c) {
        const double xin = x[c];
        const double b0x = kUnitB0 ? xin : s.b0 * xin;
        const double y = b0x + z1[c];
        z1[c] = s.b1 * xin - s.a1 * y + z2[c];
        z2[c] = (kB2IsB0 ? b0x : s.b2 * xin) - s.a2 * y;
        x[c] = y;
    }
}

// Multiplying by 1 and multiplying by the same coefficient twice are exact, so skipping
// them leaves every result as it was; a highpass cascade has b0 = b2 in every section and
// b0 = 1 in all but the first.
enum class Shortcut { UnitB0B2, B2IsB0, None };
Shortcut shortcutOf(const IirFilter::Section& s) {
    if (s.b0 == 1.0 && s.b2 == 1.0) return Shortcut::UnitB0B2;
    return s.b2 == s.b0 ? Shortcut::B2IsB0 : Shortcut::None;
}

template <std::size_t kWidth>
[[gnu::always_inline]] inline void step(Shortcut shortcut, const IirFilter::Section& s, double* z1, double* z2,
                                        double* x, std::size_t width) {
    switch (shortcut) {
        case Shortcut::UnitB0B2: sectionStep<true, true, kWidth>(s, z1, z2, x, width); break;
        case Shortcut::B2IsB0: sectionStep<false, true, kWidth>(s, z1, z2, x, width); break;
        case Shortcut::None: sectionStep<false, false, kWidth>(s, z1, z2, x, width); break;
    }
}

// Every section in turn over `count` frames. A wide frame gives each section enough
// independent vectors to hide the latency of its recursion, so a section runs over all
// frames before the next; a narrow one runs every section frame by frame instead, so the
// processor overlaps the sections' recursions with one another.
template <std::size_t kWidth>
[[gnu::always_inline]] inline void runSections(const std::vector<IirFilter::Section>& sections, double* z1s,
                                               double* z2s, double* frames, std::size_t count, std::size_t width) {
    const std::size_t n = sections.size();
    if (width >= 32) {
        for (std::size_t k = 0; k < n; ++k) {
            const auto& s = sections[k];
            const Shortcut shortcut = shortcutOf(s);
            for (std::size_t f = 0; f < count; ++f)
                step<kWidth>(shortcut, s, z1s + k * width, z2s + k * width, frames + f * width, width);
        }
    } else {
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t k = 0; k < n; ++k)
                step<kWidth>(shortcutOf(sections[k]), sections[k], z1s + k * width, z2s + k * width, frames + f * width,
                             width);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZORV_FUSED_FILTER 1
// The whole tile in one pass where the processor has 512-bit vectors: eight words of a
// frame per vector, widened from the packet, through every section and scaled straight
// back into it, with the sections' state held in registers across the tile instead of
// going through memory on every frame. Two groups of eight words run side by side so the
// recursion of one hides behind the other. Per lane the operations and their order are
// sectionStep's general form (a multiply by 1 or a repeated coefficient is exact, so the
// shortcuts give the same bits) and the scaling is scaleAvx2's, so the bytes are the same.
constexpr std::size_t kFusedMaxSections = 4;
constexpr std::size_t kFusedGroup = 8;
constexpr std::size_t kSideBySide = 2;

template <std::size_t kSections, bool kB2IsB0>
__attribute__((target("avx512f,avx512vl,avx512bw"))) void fusedTile(const IirFilter::Section* sections, double* z1s,
                                                                      double* z2s, std::size_t width,
                                                                      const std::uint8_t* filteredMasks,
                                                                      std::uint8_t* packets, std::size_t first,
                                                                      std::size_t frames) {
    // The zero-masked forms with every lane kept are the plain instructions; they spare
    // g++ 12 a false warning about the plain forms' undefined upper halves.
    constexpr __mmask8 kAll = 0xFF;
    const __m512d scale = _mm512_set1_pd(-4.0), lo = _mm512_set1_pd(-1e9), hi = _mm512_set1_pd(1e9);
    __m512d b0[kSections], b1[kSections], b2[kSections], a1[kSections], a2[kSections];
    for (std::size_t k = 0; k < kSections; ++k) {
        b0[k] = _mm512_set1_pd(sections[k].b0);
        b1[k] = _mm512_set1_pd(sections[k].b1);
        b2[k] = _mm512_set1_pd(sections[k].b2);
        a1[k] = _mm512_set1_pd(sections[k].a1);
        a2[k] = _mm512_set1_pd(sections[k].a2);
    }
    const std::size_t groups = width / kFusedGroup;
    for (std::size_t g = 0; g < groups; g += kSideBySide) {
        const std::size_t lanes = std::min(kSideBySide, groups - g);
        __m512d z1[kSideBySide][kSections], z2[kSideBySide][kSections];
        for (std::size_t j = 0; j < kSideBySide; ++j)
            for (std::size_t k = 0; k < kSections; ++k) {
                const std::size_t at = k * width + (g + (j < lanes ? j : 0)) * kFusedGroup;
                z1[j][k] = _mm512_loadu_pd(z1s + at);
                z2[j][k] = _mm512_loadu_pd(z2s + at);
            }
        for (std::size_t f = 0; f < frames; ++f) {
            std::uint8_t* words = packets + (f / kFramesPerPacket) * kRawPacketBytes + kSamplesOffset +
                                  (f % kFramesPerPacket) * kFrameBytes + 2 * (first + g * kFusedGroup);
            for (std::size_t j = 0; j < kSideBySide; ++j) {
                if (j >= lanes) break;
                std::uint8_t* at = words + 2 * kFusedGroup * j;
                const __m512d raw = _mm512_maskz_cvtepi32_pd(
                    kAll, _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
                __m512d x = raw;
                for (std::size_t k = 0; k < kSections; ++k) {
                    const __m512d b0x = _mm512_mul_pd(b0[k], x);
                    const __m512d y = _mm512_add_pd(b0x, z1[j][k]);
                    z1[j][k] = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(b1[k], x), _mm512_mul_pd(a1[k], y)), z2[j][k]);
                    const __m512d b2x = kB2IsB0 ? b0x : _mm512_mul_pd(b2[k], x);
                    z2[j][k] = _mm512_sub_pd(b2x, _mm512_mul_pd(a2[k], y));
                    x = y;
                }
                const __m512d out = _mm512_mask_blend_pd(filteredMasks[g + j], raw, x);
                const __m256i r = _mm512_maskz_cvtpd_epi32(
                    kAll, _mm512_maskz_min_pd(kAll, _mm512_maskz_max_pd(kAll, _mm512_mul_pd(out, scale), lo), hi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_maskz_cvtsepi32_epi16(kAll, r));
            }
        }
        for (std::size_t j = 0; j < lanes; ++j)
            for (std::size_t k = 0; k < kSections; ++k) {
                const std::size_t at = k * width + (g + j) * kFusedGroup;
                _mm512_storeu_pd(z1s + at, z1[j][k]);
                _mm512_storeu_pd(z2s + at, z2[j][k]);
            }
    }
}

using FusedTile = void (*)(const IirFilter::Section*, double*, double*, std::size_t, const std::uint8_t*,
                           std::uint8_t*, std::size_t, std::size_t);

FusedTile chooseFusedTile(const std::vector<IirFilter::Section>& sections, std::size_t width) {
    // Highpass and lowpass cascades have b2 = b0 in every section.
    bool b2IsB0 = true;
    for (const auto& s : sections) b2IsB0 = b2IsB0 && s.b2 == s.b0;
    if (width == 0 || width % kFusedGroup != 0 || !__builtin_cpu_supports("avx512f") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512bw"))
        return nullptr;
    switch (sections.size()) {
        case 1: return b2IsB0 ? fusedTile<1, true> : fusedTile<1, false>;
        case 2: return b2IsB0 ? fusedTile<2, true> : fusedTile<2, false>;
        case 3: return b2IsB0 ? fusedTile<3, true> : fusedTile<3, false>;
        case kFusedMaxSections: return b2IsB0 ? fusedTile<kFusedMaxSections, true> : fusedTile<kFusedMaxSections, false>;
        default: return nullptr;
    }
}
#endif

// The words of frame f of a run of packets.
std::uint8_t* frameWords(std::uint8_t* packets, std::size_t f) {
    return packets + (f / kFramesPerPacket) * kRawPacketBytes + kSamplesOffset + (f % kFramesPerPacket) * kFrameBytes;
}

}  // namespace

PacketBlockFilter::PacketBlockFilter(const FilterDesign& design, const std::vector<std::size_t>& filtered,
                                     std::size_t firstWord, std::size_t endWord)
    : sections_(IirFilter(design).sections()),
      first_(std::min(firstWord, kWords)),
      width_(std::min(std::max(endWord, first_), kWords) - first_),
      z1_(sections_.size() * width_),
      z2_(sections_.size() * width_),
      values_(kTileFrames * width_),
      scale_(chooseScale()) {
    std::vector<bool> chosen(kWords, false);
    for (std::size_t w : filtered)
        if (w < kWords) chosen[w] = true;
    for (std::size_t c = 0; c < width_; ++c)
        if (!chosen[first_ + c]) unfiltered_.push_back(c);
#ifdef ZORV_FUSED_FILTER
    fused_ = chooseFusedTile(sections_, width_);
    filteredMasks_.assign((width_ + 7) / 8, 0);
    for (std::size_t c = 0; c < width_; ++c)
        if (chosen[first_ + c]) filteredMasks_[c / 8] = static_cast<std::uint8_t>(filteredMasks_[c / 8] | (1u << (c % 8)));
#endif
}

void PacketBlockFilter::packets(std::uint8_t* packets, std::size_t count) {
    if (width_ == 0) return;
    for (std::size_t i = 0; i < count; i += kTilePackets)
        tile(packets + i * kRawPacketBytes, std::min(kTilePackets, count - i));
}

// Section by section over the whole tile, each pass one loop over contiguous values,
// which the compiler turns into vector code.
ZORV_AVX512_CLONES
void PacketBlockFilter::highpassFrames(double* frames, std::size_t count) {
    // The conversion's two shares and the whole frame get kernels of their own.
    switch (width_) {
        case kWords: runSections<kWords>(sections_, z1_.data(), z2_.data(), frames, count, width_); break;
        case kReadingThreadWords:
            runSections<kReadingThreadWords>(sections_, z1_.data(), z2_.data(), frames, count, width_);
            break;
        case kWords - kReadingThreadWords:
            runSections<kWords - kReadingThreadWords>(sections_, z1_.data(), z2_.data(), frames, count, width_);
            break;
        default: runSections<0>(sections_, z1_.data(), z2_.data(), frames, count, width_); break;
    }
}

// Every word of the range runs through the sections, filtered or not: a few wasted lanes
// cost less than gathering the chosen words out of each frame and scattering them back.
ZORV_AVX2_CLONES
void PacketBlockFilter::tile(std::uint8_t* packets, std::size_t count) {
    const std::size_t frames = count * kFramesPerPacket;
    if (fused_) {
        fused_(sections_.data(), z1_.data(), z2_.data(), width_, filteredMasks_.data(), packets, first_, frames);
        return;
    }
    double* __restrict v = values_.data();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* __restrict words = frameWords(packets, f) + 2 * first_;
        double* __restrict out = v + f * width_;
        for (std::size_t c = 0; c < width_; ++c) out[c] = static_cast<std::int16_t>(loadLe16(words + 2 * c));
    }
    highpassFrames(v, frames);
    // The words that skip the highpass get their raw values back from the packet, which
    // still holds them; usually a handful.
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* words = frameWords(packets, f) + 2 * first_;
        for (std::size_t c : unfiltered_) v[f * width_ + c] = static_cast<std::int16_t>(loadLe16(words + 2 * c));
    }
    for (std::size_t f = 0; f < frames; ++f) scale_(v + f * width_, frameWords(packets, f) + 2 * first_, width_);
}

std::uint64_t RunPacketPipeline(RawFileReader& reader, std::uint64_t total, const PacketPipelineShape& shape,
                                const std::function<void(std::uint8_t*, std::size_t)>& prepare,
                                const std::function<void(std::uint8_t*, std::size_t)>& consume) {
    const std::size_t slots = std::max<std::size_t>(shape.slots, 2);
    const std::size_t block = std::max<std::size_t>(shape.blockPackets, 1);
    std::vector<std::uint8_t> memory(slots * block * kRawPacketBytes);
    std::vector<std::size_t> filled(slots, 0);
    auto slotData = [&](std::uint64_t sequence) {
        return memory.data() + static_cast<std::size_t>(sequence % slots) * block * kRawPacketBytes;
    };

    std::mutex m;
    std::condition_variable cv;
    std::uint64_t produced = 0, consumed = 0;  // blocks, counted from the start
    bool ended = false, stop = false;
    std::exception_ptr failure;

    std::thread worker([&] {
        try {
            std::uint64_t read = 0;
            while (read < total) {
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return stop || produced - consumed < slots; });
                    if (stop) break;
                }
                // The slot is the worker's alone until `produced` moves past it.
                std::uint8_t* buffer = slotData(produced);
                const std::size_t n = reader.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(block, total - read)));
                if (n == 0) break;
                prepare(buffer, n);
                read += n;
                {
                    std::lock_guard lock(m);
                    filled[static_cast<std::size_t>(produced % slots)] = n;
                    ++produced;
                }
                cv.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m);
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m);
            ended = true;
        }
        cv.notify_all();
    });

    // Whatever way the consuming loop ends, the worker is told to stop and joined before
    // the ring it writes into goes away.
    struct Joiner {
        std::thread& t;
        std::mutex& m;
        std::condition_variable& cv;
        bool& stop;
        ~Joiner() {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            cv.notify_all();
            t.join();
        }
    };

    std::uint64_t done = 0;
    {
        Joiner joiner{worker, m, cv, stop};
        for (;;) {
            std::size_t n = 0;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return produced > consumed || ended; });
                if (produced == consumed) break;
                n = filled[static_cast<std::size_t>(consumed % slots)];
            }
            consume(slotData(consumed), n);
            done += n;
            {
                std::lock_guard lock(m);
                ++consumed;
            }
            cv.notify_all();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return done;
}

}  // namespace zorv
