#pragma once
// The ".plx" file as an outside party publishes it (version 105): a 7,504-byte file header
// with its count tables, 1,020-byte spike channel headers, 296-byte event and continuous
// channel headers, then 16-byte data block headers each followed by its samples; all
// little-endian. The writer streams blocks, keeps the count tables as it goes and writes
// the file header twice: zeroed first, final at the end. One thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/calendar.h"
#include "platform/file_ops.h"

namespace zorv::plx {

inline constexpr std::size_t kFileHeaderBytes = 7504;
inline constexpr std::size_t kSpikeHeaderBytes = 1020;
inline constexpr std::size_t kEventHeaderBytes = 296;
inline constexpr std::size_t kSlowHeaderBytes = 296;
inline constexpr std::size_t kBlockHeaderBytes = 16;
inline constexpr std::size_t kCountChannels = 130;  // rows of the spike count tables
inline constexpr std::size_t kEventCounts = 512;
inline constexpr std::size_t kSlowCountBase = 300;  // continuous channel k counts at 300 + k
inline constexpr int kPointsPerWave = 50;

inline constexpr std::int16_t kSpikeBlock = 1;
inline constexpr std::int16_t kEventBlock = 4;
inline constexpr std::int16_t kSlowBlock = 5;

struct FileHeader {
    std::string comment;  // 8-bit text; at most 127 bytes are kept so the field stays terminated
    int adFrequency = 48000;
    int numDspChannels = 0, numEventChannels = 0, numSlowChannels = 0;
    CivilTime date;
    double lastTimestamp = 0;
    int spikePreAmpGain = 1;
    std::array<std::array<std::int32_t, 5>, kCountChannels> tsCounts{}, wfCounts{};
    std::array<std::int32_t, kEventCounts> evCounts{};
};

struct SpikeChannelHeader {
    std::string name, sigName;
    int channel = 0, wfRate = 10, sig = 0, ref = 0, gain = 1, threshold = 0;
};

struct EventChannelHeader {
    std::string name;
    int channel = 0;
};

struct SlowChannelHeader {
    std::string name;
    int channel = 0, adFreq = 0, gain = 1, preAmpGain = 1;
};

// Byte images of the records, for the writer and for tests.
void encodeFileHeader(const FileHeader& h, std::uint8_t* out);  // kFileHeaderBytes
void encodeSpikeHeader(const SpikeChannelHeader& h, std::uint8_t* out);
void encodeEventHeader(const EventChannelHeader& h, std::uint8_t* out);
void encodeSlowHeader(const SlowChannelHeader& h, std::uint8_t* out);
void encodeBlockHeader(std::int16_t type, std::uint64_t timestamp, int channel, int waveforms, int words,
                       std::uint8_t* out);

class Writer {
public:
    Writer() = default;
    ~Writer();  // an unfinished file is removed
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the target and writes the file header with the counts as they are (zero).
    FileResult open(const std::string& path, const FileHeader& header);
    FileHeader& header() { return header_; }

    void spikeHeader(const SpikeChannelHeader& h);
    void eventHeader(const EventChannelHeader& h);
    void slowHeader(const SlowChannelHeader& h);

    // Each block adds to its channel's count; a channel outside the tables is still
    // written but not counted.
    void event(int channel, std::uint64_t timestamp);
    void spike(int channel, std::uint64_t timestamp, const std::int16_t* samples);  // kPointsPerWave
    void slow(int channel, std::uint64_t timestamp, const std::int16_t* samples, std::size_t count);
    void raiseLastTimestamp(std::uint64_t t) {
        if (static_cast<double>(t) > header_.lastTimestamp) header_.lastTimestamp = static_cast<double>(t);
    }

    // Writes the final header at offset 0 and closes. On any write error the target is
    // removed and the error returned.
    FileResult finish();
    // Closes and removes the target.
    void discard();

private:
    void put(const void* bytes, std::size_t n);
    void samples(const std::int16_t* s, std::size_t n);

    std::FILE* file_ = nullptr;
    std::string path_;
    FileHeader header_;
    bool failed_ = false;
    int errno_ = 0;
};

}  // namespace zorv::plx
