#include "bpf/bpf_processor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zorv {

BpfRecordSink::~BpfRecordSink() = default;
BpfDisplayHooks::~BpfDisplayHooks() = default;

namespace {
constexpr std::int16_t kRingFill = 32767;
constexpr std::int16_t kBitSet = 8191;
constexpr std::int16_t kBitClear = -8192;

bool bitSet(std::uint32_t word, int bit) { return bit >= 0 && bit <= 31 && ((word >> bit) & 1u) != 0; }
}  // namespace

BpfProcessor::BpfProcessor(const BpfLayout& layout, const ChannelPositionTable& positions, BpfRecordSink& sink,
                           BpfProcessorOptions options)
    : layout_(layout),
      sink_(sink),
      options_(options),
      L_(static_cast<std::size_t>(std::clamp(layout.spikeLength, 2, kBpfMaxSpikeLength))),
      P_(static_cast<std::size_t>(std::clamp(layout.pretrigger, 1, static_cast<int>(L_) - 1))),
      maxSlots_(layout.singleCapture ? 1 : kBpfMaxSlots) {
    const auto word = [&](int channel) {
        return static_cast<int>(positions.position(ChannelMode::Channels64, channel) % kWordsPerFrame);
    };
    for (const auto& e : layout_.eeg) eegWord_.push_back(e.isInput() ? -2 : e.channel < 0 ? -1 : word(e.channel));
    eeg_.assign(layout_.eeg.size() * kBpfEegBlock, 0);
    sync_.assign(kBpfEegBlock, 0);
    eegRecord_.resize(layout_.eegRecordBytes());
    syncRecord_.resize(kBpfSyncRecordBytes);

    for (int t : layout_.tetrodes) {
        if (t < 0 || t >= kBpfTetrodes) continue;
        Tetrode tt;
        tt.tetrode = t;
        for (std::size_t d = 0; d < 4; ++d) {
            tt.word[d] = static_cast<std::size_t>(word(4 * t + static_cast<int>(d)));
            tt.prev[d] = kRingFill;
        }
        tetrodes_.push_back(tt);
    }
    rings_.assign(tetrodes_.size() * 4 * kRing, kRingFill);
    slots_.assign(tetrodes_.size() * kBpfMaxSlots * 4 * L_, 0);
    record_.resize(7 + 8 * L_);
}

void BpfProcessor::Process(const std::uint8_t* packets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RawPacket p(packets + i * kRawPacketBytes);
        const std::uint32_t stamp = BpfPacketStamp(packet_);
        if (layout_.runsEegStep() && packet_ % 8 == 0) eegStep(p, stamp);
        if (layout_.events) events(p, stamp);
        if (options_.keysFromPackets && !layout_.insight && p.keyCode() != 0) {
            std::uint8_t rec[kBpfKeyRecordBytes];
            EncodeKeyRecord(stamp, static_cast<std::uint8_t>(p.keyCode() & 0xFF), rec);
            sink_.Write(rec, sizeof rec);
        }
        if (!tetrodes_.empty())
            for (int j = 0; j < kFramesPerPacket; ++j) frame(p, j);
        ++packet_;
    }
}

void BpfProcessor::eegStep(const RawPacket& p, std::uint32_t stamp) {
    if (k_ == 0) eegStamp_ = stamp;
    const std::uint8_t* f = p.frame(0);
    for (std::size_t c = 0; c < eegWord_.size(); ++c) {
        std::int16_t v = 0;
        if (eegWord_[c] >= 0) v = static_cast<std::int16_t>(loadLe16(f + 2 * static_cast<std::size_t>(eegWord_[c])));
        else if (eegWord_[c] == -2) v = bitSet(p.digitalIn(), layout_.eeg[c].inputBit) ? kBitSet : kBitClear;
        eeg_[c * kBpfEegBlock + k_] = v;
    }
    if (layout_.recordSync) sync_[k_] = bitSet(p.digitalIn(), layout_.syncBit) ? kBitSet : kBitClear;

    if (options_.display) {
        const std::uint64_t n25 = eegSamples_ % 25;
        if (n25 != 0 && n25 % 2 == 0) {
            std::int16_t v = 0;
            if (layout_.displaySlotIndex >= 0)
                v = static_cast<std::int16_t>(eeg_[static_cast<std::size_t>(layout_.displaySlotIndex) * kBpfEegBlock + k_] /
                                              1024);
            batch_[batchFill_++] = v;
            if (batchFill_ == batch_.size()) {
                options_.display->EegBatch(batch_.data(), batch_.size());
                batchFill_ = 0;
            }
        }
    }
    ++eegSamples_;
    if (++k_ < kBpfEegBlock) return;
    k_ = 0;
    if (!eegWord_.empty()) {
        EncodeEegRecord(eegStamp_, eeg_.data(), eegWord_.size(), eegRecord_.data());
        sink_.Write(eegRecord_.data(), eegRecord_.size());
    }
    if (layout_.recordSync && !layout_.insight) {
        EncodeSyncRecord(eegStamp_, sync_.data(), syncRecord_.data());
        sink_.Write(syncRecord_.data(), syncRecord_.size());
    }
}

void BpfProcessor::events(const RawPacket& p, std::uint32_t stamp) {
    const std::uint16_t in = p.inputLines(), out = p.digitalOut();
    std::uint8_t rec[kBpfEventRecordBytes];
    if (!eventsStarted_ || in != lastIn_) {
        EncodeEventRecord('I', stamp, in, rec);
        sink_.Write(rec, sizeof rec);
    }
    if (!eventsStarted_ || out != lastOut_) {
        EncodeEventRecord('O', stamp, out, rec);
        sink_.Write(rec, sizeof rec);
    }
    eventsStarted_ = true;
    lastIn_ = in;
    lastOut_ = out;
}

void BpfProcessor::frame(const RawPacket& p, int j) {
    const std::uint8_t* f = p.frame(j);
    const std::uint32_t stamp = BpfFrameStamp(packet_, j);
    const bool mayTrigger = frames_ > 0;  // the first frame has no previous sample
    const std::int32_t threshold = layout_.threshold;
    const bool rising = layout_.slope > 0;

    for (std::size_t ti = 0; ti < tetrodes_.size(); ++ti) {
        Tetrode& t = tetrodes_[ti];
        std::int16_t* ring = &rings_[ti * 4 * kRing];
        std::array<std::int16_t, 4> cur{};
        for (std::size_t d = 0; d < 4; ++d) {
            cur[d] = static_cast<std::int16_t>(loadLe16(f + 2 * t.word[d]));
            ring[d * kRing + head_] = cur[d];
        }
        // Captures under way take this frame's samples; those that fill up are written.
        if (t.busy != 0) {
            for (int s = 0; s < maxSlots_; ++s) {
                if ((t.busy >> s & 1u) == 0) continue;
                std::int16_t* w = slotSamples(ti, s);
                const auto at = static_cast<std::size_t>(t.fill[static_cast<std::size_t>(s)]);
                for (std::size_t d = 0; d < 4; ++d) w[d * L_ + at] = cur[d];
                if (++t.fill[static_cast<std::size_t>(s)] == static_cast<int>(L_)) complete(ti, s);
            }
        }
        if (maxSlots_ > 1 && t.lockout > 0) --t.lockout;
        if (mayTrigger) {
            for (std::size_t d = 0; d < 4; ++d) {
                const bool crossed = rising ? (cur[d] >= threshold && t.prev[d] < threshold)
                                            : (cur[d] <= threshold && t.prev[d] > threshold);
                if (!crossed) continue;
                // The rest of the tetrode is not looked at again in this frame: a capture
                // takes all four channels.
                const bool full = t.busy == (maxSlots_ >= 32 ? ~0u : ((1u << maxSlots_) - 1u));
                if (full || (maxSlots_ > 1 && t.lockout > 0)) break;
                int s = 0;
                while (t.busy >> s & 1u) ++s;
                std::int16_t* w = slotSamples(ti, s);
                for (std::size_t c = 0; c < 4; ++c)
                    for (std::size_t i = 0; i < P_; ++i)
                        w[c * L_ + i] = ring[c * kRing + ((head_ + kRing + 1 - P_ + i) & kRingMask)];
                t.fill[static_cast<std::size_t>(s)] = static_cast<int>(P_);
                t.stamp[static_cast<std::size_t>(s)] = stamp;
                t.busy |= 1u << s;
                if (maxSlots_ > 1) t.lockout = layout_.lockout;
                break;
            }
        }
        t.prev = cur;
    }
    head_ = (head_ + 1) & kRingMask;
    ++frames_;
}

void BpfProcessor::complete(std::size_t ti, int s) {
    Tetrode& t = tetrodes_[ti];
    t.busy &= ~(1u << s);
    const std::uint32_t stamp = t.stamp[static_cast<std::size_t>(s)];
    const std::int16_t* w = slotSamples(ti, s);
    const int L = static_cast<int>(L_);
    if (!layout_.insight) {
        EncodeTetrodeRecord(stamp, t.tetrode, w, L, record_.data());
        sink_.Write(record_.data(), record_.size());
    }
    ++spikes_;
    if (!options_.display) return;
    if (t.lastSnapshot && stamp <= *t.lastSnapshot + 1000u) return;
    t.lastSnapshot = stamp;
    BpfDisplayHooks::Snapshot snap{};
    // A spike shorter than the window's 50 points leaves the rest of its trace at zero.
    const std::size_t n = std::min<std::size_t>(L_, kBpfSnapshotSamples);
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t i = 0; i < n; ++i) snap[d][i] = static_cast<std::int8_t>(w[d * L_ + i] >> 8);
    options_.display->SpikeSnapshot(t.tetrode, snap);
}

void BpfProcessor::WriteKeys(const std::vector<KeyPress>& keys) {
    if (layout_.insight) return;
    std::uint8_t rec[kBpfKeyRecordBytes];
    for (const auto& k : keys) {
        EncodeKeyRecord(static_cast<std::uint32_t>(static_cast<std::uint64_t>(k.milliseconds) * 10u),
                        static_cast<std::uint8_t>(k.code & 0xFF), rec);
        sink_.Write(rec, sizeof rec);
    }
}

// ---- the file ------------------------------------------------------------------------------

BpfFileWriter::~BpfFileWriter() {
    if (file_) std::fclose(file_);
}

bool BpfFileWriter::Open(const std::string& path) {
    path_ = path;
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        fail("Couldn't create file");
        return false;
    }
    buffer_.resize(64 * 1024);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return true;
}

void BpfFileWriter::fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " \"" + path_ + "\": " + std::strerror(errno);
}

void BpfFileWriter::Write(const std::uint8_t* bytes, std::size_t n) {
    if (!file_ || !error_.empty()) return;
    if (std::fwrite(bytes, 1, n, file_) != n) fail("Couldn't write to file");
}

bool BpfFileWriter::Flush() {
    if (file_ && error_.empty() && std::fflush(file_) != 0) fail("Couldn't write to file");
    return error_.empty();
}

bool BpfFileWriter::Close() {
    if (!file_) return error_.empty();
    if (std::fflush(file_) != 0) fail("Couldn't write to file");
    if (std::fclose(file_) != 0) fail("Couldn't close file");
    file_ = nullptr;
    return error_.empty();
}

}  // namespace zorv
