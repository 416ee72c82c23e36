#pragma once
// Packet streams written sample by sample for the engine and conversion tests, and a sink
// that keeps every record the engine writes.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "packets/byte_order.h"
#include "packets/raw_packet.h"
#include "units/unit_engine.h"

namespace zorv::test {

// A run of packets with consecutive counters; samples addressed by logical channel and
// frame number from the start of the run (three frames per packet).
struct PacketRun {
    std::vector<std::uint8_t> bytes;
    ChannelPositionTable table;

    explicit PacketRun(std::size_t packets) : bytes(packets * kRawPacketBytes, 0) {
        for (std::size_t p = 0; p < packets; ++p) storeLe32(at(p) + 4, static_cast<std::uint32_t>(p));
    }
    std::size_t packets() const { return bytes.size() / kRawPacketBytes; }
    std::uint8_t* at(std::size_t packet) { return bytes.data() + packet * kRawPacketBytes; }

    void sample(int channel, std::size_t frame, std::int16_t v) {
        storeLe16(at(frame / 3) + kSamplesOffset + kFrameBytes * (frame % 3) +
                      2 * table.position(ChannelMode::Channels64, channel),
                  static_cast<std::uint16_t>(v));
    }
    // The same value from frame `from` on, for `count` frames.
    void level(int channel, std::size_t from, std::size_t count, std::int16_t v) {
        for (std::size_t f = from; f < from + count; ++f) sample(channel, f, v);
    }
    void inputs(std::size_t packet, std::uint32_t v) { storeLe32(at(packet) + 8, v); }
    void outputs(std::size_t packet, std::uint16_t v) { storeLe16(at(packet) + 416, v); }
    void stim(std::size_t packet) { storeLe16(at(packet) + 418, 1); }
    void key(std::size_t packet, std::uint16_t code) { storeLe16(at(packet) + 430, code); }
    void position(std::size_t packet, std::uint32_t stamp, std::uint16_t x1, std::uint16_t y1) {
        at(packet)[3] = 0x42;
        storeLe32(at(packet) + 12, stamp);
        storeLe16(at(packet) + 16, y1);
        storeLe16(at(packet) + 18, x1);
        for (int k = 2; k <= 4; ++k) {
            storeLe16(at(packet) + 16 + 4 * (k - 1), 1023);
            storeLe16(at(packet) + 18 + 4 * (k - 1), 1023);
        }
    }
};

class RecordingSink final : public DatasetSink {
public:
    std::map<std::pair<DatasetFileKind, int>, std::vector<std::uint8_t>> files;

    void write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) override {
        auto& f = files[{kind, index}];
        f.insert(f.end(), bytes, bytes + n);
    }
    const std::vector<std::uint8_t>& of(DatasetFileKind kind, int index = 0) { return files[{kind, index}]; }
    std::vector<SpikeRecord> spikes(int tetrode) {
        std::vector<SpikeRecord> out;
        const auto& f = of(DatasetFileKind::Tetrode, tetrode);
        for (std::size_t i = 0; i + kSpikeRecordBytes <= f.size(); i += kSpikeRecordBytes)
            out.push_back(decodeSpikeRecord(f.data() + i));
        return out;
    }
};

// Settings with one standard-mode tetrode, nothing else recorded.
inline UnitEngineSettings oneTetrode(int tetrode = 1) {
    UnitEngineSettings s;
    s.collect[static_cast<std::size_t>(tetrode - 1)] = true;
    s.threshold = 1000;
    s.pretrigSamps = 10;
    s.spikeLockout = 40;  // 50 - 10: standard capture
    s.recordTracker = false;
    return s;
}

}  // namespace zorv::test
