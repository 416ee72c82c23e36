// Raw recording to ".plx": every recorded channel as a continuous channel at the raw rate,
// input, output and key events, and the tracked positions as eight continuous channels.
#include "export/plexon.h"

#include <vector>

#include "export/plexon_parts.h"
#include "packets/packet_decoding.h"
#include "packets/raw_file.h"
#include "settings/setup_file.h"

namespace zorv {

namespace {

// Samples per channel in one continuous block. A block is flushed only when its fill equals this
// exactly, and each packet adds kFramesPerPacket samples, so the value has to stay a multiple of
// that count.
constexpr std::size_t kRawBlock = 480;
// Position samples per channel in one block; at kPositionRate this is three seconds.
constexpr std::size_t kPositionBlock = 300;
constexpr int kPositionRate = 100;  // samples per second of the position channels
// Packets fetched per reader call; the chunk buffer holds this many packets of kRawPacketBytes.
constexpr std::size_t kChunkPackets = 2048;

// The positions of the stream, decoded as the dataset conversion decodes them (camera
// sets, window, aspect, pixel counts) and held between fresh packets.
class PositionDecoder {
public:
    // Two-camera handling applies only when a single spot is tracked. sources_ names, for x, y and
    // z, which camera coordinate feeds each of them.
    PositionDecoder(const SystemSetup& v, bool aspectCorrection)
        : spots_(v.tracked_spots), twoCameras_(v.two_cameras == 1 && v.tracked_spots == 1),
          sources_{v.xcoordsrc, v.ycoordsrc, v.zcoordsrc}, aspect_(aspectCorrection) {
        window_ = {v.xmin, v.xmax, v.ymin, v.ymax};
        current_.fill(0);  // missing until the first fresh position
    }

    // Decodes the four x/y pairs of a packet, recombines the camera sets if needed, checks each
    // pair against the window, and keeps the result in current_ until the next fresh packet
    // replaces it.
    void fresh(RawPacket packet) {
        const PositionSample pairs = packetPositions(packet);
        std::array<std::uint16_t, 8> w{};
        for (std::size_t k = 0; k < 4; ++k) {
            w[2 * k] = pairs[k].x;
            w[2 * k + 1] = pairs[k].y;
        }
        if (twoCameras_) {
            // A packet with an odd frame stamp updates set 0 and one with an even stamp updates
            // set 1. Each set keeps the last x and y reported for it.
            auto& set = sets_[(packet.frameStamp() & 1u) ? 0 : 1];
            set = {w[0], w[1]};
            auto source = [&](int src) -> std::uint16_t {
                // Source values 0 to 3 pick the set src / 2 and the coordinate src % 2. For
                // example, 3 reads the y of set 1. Any other value yields a missing position.
                if (src >= 0 && src <= 3) return sets_[static_cast<std::size_t>(src / 2)][static_cast<std::size_t>(src % 2)];
                return kMissingPosition;
            };
            w[0] = source(sources_[0]);
            w[1] = source(sources_[1]);
            // The z source fills both words of the second pair.
            w[2] = w[3] = source(sources_[2]);
            // Half a position is not kept: if x or y is missing, both become missing.
            if (w[0] == kMissingPosition || w[1] == kMissingPosition) w[0] = w[1] = kMissingPosition;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // With two spots, pairs 2 and 3 are checked without aspect correction.
            const bool aspect = aspect_ && !(spots_ == 2 && k >= 2);
            const PositionPair p = checkedPosition({w[2 * k], w[2 * k + 1]}, window_, aspect);
            w[2 * k] = p.x;
            w[2 * k + 1] = p.y;
        }
        // With two spots, all eight values become missing unless w[4] + w[5] equals w[6] and both
        // w[4] and w[5] are at most 127.
        if (spots_ == 2 && (w[4] + w[5] != w[6] || w[4] > 127 || w[5] > 127)) w.fill(kMissingPosition);
        for (std::size_t i = 0; i < 8; ++i) current_[i] = plx::positionValue(w[i]);
    }
    const std::array<std::int16_t, 8>& current() const { return current_; }

private:
    int spots_;
    bool twoCameras_;
    std::array<int, 3> sources_;
    bool aspect_;
    TrackingWindow window_;
    // Both sets start out missing, so a source that reads a set with no report yet yields a
    // missing value.
    std::array<std::array<std::uint16_t, 2>, 2> sets_{{{kMissingPosition, kMissingPosition},
                                                       {kMissingPosition, kMissingPosition}}};
    std::array<std::int16_t, 8> current_{};
};

// One block buffer per continuous channel, all filled in step.
struct BlockBuffers {
    // Channel c owns the slice of data that starts at c * size. fill counts the samples written so
    // far to each channel, and stamp is the timestamp of the block's first sample.
    BlockBuffers(std::size_t channels, std::size_t capacity) : data(channels * capacity), size(capacity) {}
    std::int16_t* channel(std::size_t c) { return data.data() + c * size; }
    std::vector<std::int16_t> data;
    std::size_t size;
    std::size_t fill = 0;
    std::uint64_t stamp = 0;
};

}  // namespace

ConversionOutcome ConvertRawToPlx(const ConversionRequest& rq, const ConversionProgress& progress) {
    const std::string& S = rq.sourceBase;
    const auto text = ReadSetupText(S + ".set");
    if (!text) return plx::failedOutcome("Couldn't open file: " + S + ".set");
    const ConversionSetup setup =
        ConversionSetupFromText(*text, rq.current, rq.swVersion, CivilFromSeconds(LocalNowSeconds()));
    // A 128-channel sample spans two frames that may lie in different packets; reading
    // them as three whole frames per packet would run past the packet.
    if (setup.format.mode == ChannelMode::Channels128) return plx::refusedOutcome(kPlexonChannelModeRefusal);
    const SystemSetup& v = setup.values;

    RawFileReader reader;
    if (auto r = reader.open(S + ".bin"); !r) return plx::failedOutcome(r.error);

    const bool events = v.recordExtin == 1;
    const bool tracker = v.recordTracker == 1;
    const ChannelPositionTable& table = rq.positions;
    std::vector<int> channels;
    std::vector<std::size_t> offsets;  // byte offset of each recorded channel in a frame
    // Entry c / 4 + 1 of the mask governs channel c. For example, channels 0 to 3 follow entry 1.
    // Each offset is twice the channel's word position.
    for (int c = 0; c < 64; ++c)
        if (v.collectMask[static_cast<std::size_t>(c / 4 + 1)] == 1) {
            channels.push_back(c);
            offsets.push_back(2u * table.position(ChannelMode::Channels64, c));
        }
    const std::size_t R = channels.size();

    plx::FileHeader h;
    h.adFrequency = setup.format.reducedRate ? 24000 : 48000;
    // Event channel headers are written only when external events were recorded. The key channels
    // written below take numbers 33 to 128, one above each key code.
    h.numEventChannels = events ? 128 : 0;
    h.numSlowChannels = static_cast<int>(R) + (tracker ? 8 : 0);
    h.spikePreAmpGain = 1;
    h.comment = v.trial_comment;
    h.date = setup.start;

    plx::Writer w;
    if (auto r = w.open(rq.destination, h); !r) return plx::failedOutcome(r.error);
    if (events) {
        plx::writeLineEventHeaders(w);
        for (int code = 32; code <= 127; ++code) w.eventHeader({plx::keyChannelName(code), code + 1});
    }
    for (std::size_t k = 0; k < R; ++k) {
        const auto c = static_cast<std::size_t>(channels[k]);
        // Channel names are 1-based, so recorded channel 0 is called RAW1. The slow channel index
        // is the channel's place in the recorded list, not its number.
        w.slowHeader({"RAW" + std::to_string(c + 1), static_cast<int>(k), h.adFrequency, plx::headerGain(v.gain_ch[c]), 100});
    }
    if (tracker)
        for (std::size_t k = 0; k < 8; ++k) w.slowHeader({plx::kPositionNames[k], static_cast<int>(R + k), kPositionRate, 100, 1});

    // Fresh positions come at the camera's field rate, not at the rate the channels
    // declare; the latest one is sampled at exactly that rate so the time axis holds.
    const std::uint64_t packetsPerPosition = static_cast<std::uint64_t>(packetsPerSecond(setup.format) / kPositionRate);
    PositionDecoder positions(v, rq.aspectCorrection);
    BlockBuffers raw(R, kRawBlock), pos(8, kPositionBlock);
    // Every channel's block is written with the same stamp. The last timestamp is raised to one
    // past the block's final sample.
    auto flushRaw = [&] {
        if (raw.fill == 0) return;
        for (std::size_t k = 0; k < R; ++k) w.slow(static_cast<int>(k), raw.stamp, raw.channel(k), raw.fill);
        w.raiseLastTimestamp(raw.stamp + raw.fill);
        raw.fill = 0;
    };
    auto flushPositions = [&] {
        if (pos.fill == 0) return;
        for (std::size_t k = 0; k < 8; ++k) w.slow(static_cast<int>(R + k), pos.stamp, pos.channel(k), pos.fill);
        // Only the block's first stamp is offered as the last timestamp here.
        w.raiseLastTimestamp(pos.stamp);
        pos.fill = 0;
    };

    // These hold the previous packet's lines, so only lines that go from 0 to 1 produce events.
    std::uint16_t inputs = 0, outputs = 0;
    const std::uint64_t total = reader.packetCount();
    std::vector<std::uint8_t> chunk(kChunkPackets * kRawPacketBytes);
    std::uint64_t n = 0;
    int shown = 0;
    if (progress) progress(0);
    while (n < total) {
        const std::size_t got = reader.read(chunk.data(), kChunkPackets);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i, ++n) {
            const RawPacket p(chunk.data() + i * kRawPacketBytes);
            // Timestamps count frames: packet n starts at frame 3n, matching the three frames a
            // packet carries.
            const std::uint64_t T = 3 * n;
            if (events) {
                const std::uint16_t in = p.inputLines(), out = p.digitalOut();
                const unsigned risingIn = in & ~inputs & 0xFFFFu, risingOut = out & ~outputs & 0xFFFFu;
                for (int line = 0; line < 16; ++line)
                    if ((risingIn >> line) & 1u) w.event(line + 1, T);
                for (int line = 0; line < 16; ++line)
                    if ((risingOut >> line) & 1u) w.event(17 + line, T);
                inputs = in;
                outputs = out;
                const std::uint16_t key = p.keyCode();
                // Only key codes 32 to 127 have headers, and each is written on channel code + 1.
                if (key >= 32 && key <= 127) w.event(key + 1, T);
            }
            if (R > 0) {
                // A new block takes the timestamp of the packet that starts it.
                if (raw.fill == 0) raw.stamp = T;
                for (int j = 0; j < kFramesPerPacket; ++j) {
                    const std::uint8_t* f = p.frame(j);
                    for (std::size_t k = 0; k < R; ++k)
                        raw.channel(k)[raw.fill] = static_cast<std::int16_t>(loadLe16(f + offsets[k]));
                    ++raw.fill;
                }
                if (raw.fill == kRawBlock) flushRaw();
            }
            if (tracker) {
                if (p.freshPosition()) positions.fresh(p);
                // A sample is taken on this fixed packet grid even when no fresh position has
                // arrived, repeating the latest decoded one.
                if (n % packetsPerPosition == 0) {
                    if (pos.fill == 0) pos.stamp = T;
                    for (std::size_t k = 0; k < 8; ++k) pos.channel(k)[pos.fill] = positions.current()[k];
                    if (++pos.fill == kPositionBlock) flushPositions();
                }
            }
        }
        // Progress is reported once per chunk, and only when the percentage has grown.
        const int percent = static_cast<int>(n * 100 / total);
        if (percent > shown && progress) progress(shown = percent);
    }
    // On a read error the partial output is closed and removed.
    if (!reader.error().empty()) {
        w.discard();
        return plx::failedOutcome(reader.error());
    }
    // Partial blocks are written before finish so that the final header counts include them.
    flushRaw();
    flushPositions();
    if (auto r = w.finish(); !r) return plx::failedOutcome(r.error);
    ConversionOutcome out;
    // This can be lower than the packet count if a read returned nothing before the end.
    out.packets = n;
    return out;
}

}  // namespace zorv
