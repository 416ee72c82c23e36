#pragma once
// What the conversion and export benchmarks share: a scratch folder for one run, a raw
// recording written chunk by chunk, and the plain read of a raw file that every
// conversion is measured against (the least any reader of the file does).

#include "packets/raw_file.h"
#include "packets/raw_packet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zorv::bench {

// The recordings the conversions read: 16,000 packets a second for two minutes.
inline constexpr double kTwoMinutes = 120.0;
inline constexpr std::size_t kTwoMinutePackets = 16000 * 120;

// A folder under the temporary directory for one run of one benchmark program, removed
// with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `packets` packets to `path`, `chunk` packets at a time; `fill(first, bytes, count)`
// fills each chunk, `first` being the index of its first packet in the file.
inline void WriteRawFile(const std::filesystem::path& path, std::size_t packets, std::size_t chunk,
                         const std::function<void(std::size_t first, std::uint8_t* bytes, std::size_t count)>& fill) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(chunk * kRawPacketBytes);
    for (std::size_t first = 0; first < packets; first += chunk) {
        const std::size_t n = std::min(chunk, packets - first);
        fill(first, bytes.data(), n);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n * kRawPacketBytes));
    }
}

// One plain read of a raw file in 2048-packet chunks.
inline void ReadRawFileThrough(const std::filesystem::path& path) {
    std::vector<std::uint8_t> chunk(2048 * kRawPacketBytes);
    RawFileReader reader;
    reader.open(path);
    std::uint64_t sum = 0;
    while (std::size_t n = reader.read(chunk.data(), 2048)) sum += chunk[n * kRawPacketBytes - 1];
    benchmark::DoNotOptimize(sum);
}

// `seconds` of recording handled per iteration, as a rate: how many times faster than
// real time.
inline benchmark::Counter TimesRealTime(const benchmark::State& state, double seconds = kTwoMinutes) {
    return benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace zorv::bench
