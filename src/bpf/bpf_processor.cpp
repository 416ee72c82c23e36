/*
 * Turns the 64-channel packet stream into BPF records and hands them to a sink in arrival order.
 * Process walks each packet. Every eighth packet feeds the 2 kHz step, which fills channel-major
 * EEG and sync blocks and writes each block once it holds 1000 samples. Event and key records are
 * written per packet. Each frame is stored in a per-word history ring, where threshold crossings
 * open tetrode captures; complete() copies a capture out once its last sample has arrived.
 * BpfFileWriter is the usual sink: it keeps the first stdio failure and drops later writes.
 */
#include "bpf/bpf_processor.h"

#include <algorithm>
#include <bit>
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

// Bits outside 0..31 read as clear, so an input with inputBit -1 records kBitClear instead of
// shifting by a negative count.
bool bitSet(std::uint32_t word, int bit) { return bit >= 0 && bit <= 31 && ((word >> bit) & 1u) != 0; }
}  // namespace

// L_ is clamped to 2..kBpfMaxSpikeLength (480), which keeps it below kRing. P_ is clamped to
// 1..L_-1, so a capture always has the trigger and at least one sample after it; e.g. spikeLength
// 1000 with pretrigger 0 gives L_ 480 and P_ 1.
BpfProcessor::BpfProcessor(const BpfLayout& layout, const ChannelPositionTable& positions, BpfRecordSink& sink,
                           BpfProcessorOptions options)
    : layout_(layout),
      sink_(sink),
      options_(options),
      L_(static_cast<std::size_t>(std::clamp(layout.spikeLength, 2, kBpfMaxSpikeLength))),
      P_(static_cast<std::size_t>(std::clamp(layout.pretrigger, 1, static_cast<int>(L_) - 1))),
      maxSlots_(layout.singleCapture ? 1 : kBpfMaxSlots) {
    // The modulo keeps any position the table returns inside the frame's kWordsPerFrame words.
    const auto word = [&](int channel) {
        return static_cast<int>(positions.position(ChannelMode::Channels64, channel) % kWordsPerFrame);
    };
    for (const auto& e : layout_.eeg) eegWord_.push_back(e.isInput() ? -2 : e.channel < 0 ? -1 : word(e.channel));
    eeg_.assign(layout_.eeg.size() * kBpfEegBlock, 0);
    sync_.assign(kBpfEegBlock, 0);
    eegRecord_.resize(layout_.eegRecordBytes());
    syncRecord_.resize(kBpfSyncRecordBytes);

    // Tetrode numbers outside 0..15 are dropped; words_ gathers each distinct word of the kept
    // tetrodes, so frame() stores history only for those.
    for (int t : layout_.tetrodes) {
        if (t < 0 || t >= kBpfTetrodes) continue;
        Tetrode tt;
        tt.tetrode = t;
        for (std::size_t d = 0; d < 4; ++d) {
            tt.word[d] = static_cast<std::size_t>(word(4 * t + static_cast<int>(d)));
            if (std::find(words_.begin(), words_.end(), tt.word[d]) == words_.end()) words_.push_back(tt.word[d]);
        }
        tetrodes_.push_back(tt);
    }
    // Before the first frame every word reads full scale, so the first captures begin
    // with it rather than with whatever a buffer held.
    history_.assign(static_cast<std::size_t>(kWordsPerFrame) * kRowStride, kRingFill);
    prev_.fill(kRingFill);
    samples_.resize(4 * L_);
    record_.resize(7 + 8 * L_);
    // A threshold outside the 16-bit range can never be crossed.
    const std::int32_t th = layout_.threshold;
    // Rising needs the previous sample below th and the current one at or above it, so th -32768
    // never triggers and th above 32767 is never reached; falling mirrors this at 32767. E.g.
    // threshold 40000 with a rising slope gives detect_ false.
    detect_ = layout_.slope > 0 ? th > -32768 && th <= 32767 : th >= -32768 && th < 32767;
    threshold16_ = static_cast<std::int16_t>(std::clamp(th, -32768, 32767));
}

// packet_ runs on across calls, so any split of a trial into calls gives the same stamps and the
// same every-eighth-packet EEG phase.
void BpfProcessor::Process(const std::uint8_t* packets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RawPacket p(packets + i * kRawPacketBytes);
        const std::uint32_t stamp = BpfPacketStamp(packet_);
        if (layout_.runsEegStep() && packet_ % 8 == 0) eegStep(p, stamp);
        if (layout_.events) events(p, stamp);
        // Only the low byte of the key code is recorded.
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

// Frame 0 of the packet becomes the block's k_-th sample, and the block's stamp is that of the
// packet supplying sample 0.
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
        // n25 values 2, 4, ..., 24 pass, which is 12 of every 25 samples; the displayed value is
        // read back from the block entry just filled.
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
    // Once the block is full, the EEG record is written only when EEG channels exist, since the
    // step may run for the sync channel alone.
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

// The first packet writes both an 'I' and an 'O' record as starting levels; after that, each is
// written only when its value differs from the previous packet's.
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
    std::array<std::int16_t, kWordsPerFrame> cur;
    const std::uint8_t* f = p.frame(j);
    // On a little-endian host the frame's bytes already are its int16 samples; elsewhere each
    // sample is assembled from its two bytes.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(cur.data(), f, sizeof cur);
    } else {
        for (std::size_t w = 0; w < cur.size(); ++w) cur[w] = static_cast<std::int16_t>(loadLe16(f + 2 * w));
    }
    // Frame frames_ goes to ring column frames_ mod 512 of each recorded word's row, before the
    // due check below reads it.
    const std::size_t at = static_cast<std::size_t>(frames_) & kRingMask;
    for (std::size_t w : words_) history_[w * kRowStride + at] = cur[w];

    // Captures that have their last sample now are written, oldest first.
    if (pending_ > 0) {
        // A capture triggered at frame F spans F+1-P to F+L-P, so it is due when frames_ - F
        // reaches L-P; e.g. L 96, P 10 and F 100 complete at frame 186, with the sample just
        // stored. Only each queue's front is checked.
        const std::uint64_t due = L_ - P_;
        for (Tetrode& t : tetrodes_)
            if (t.count > 0 && frames_ - t.queue[t.first].frame == due) complete(t);
    }

    // Crossings between the previous frame and this one, all words at once; the first
    // frame has no previous sample.
    if (detect_ && frames_ > 0) {
        // Every word's crossing is computed without branches; any lets a frame with no crossing
        // skip the tetrode loop.
        std::array<std::uint8_t, kWordsPerFrame> crossed;
        unsigned any = 0;
        const std::int16_t th = threshold16_;
        if (layout_.slope > 0) {
            for (std::size_t w = 0; w < crossed.size(); ++w) {
                crossed[w] = static_cast<std::uint8_t>(static_cast<int>(cur[w] >= th) & static_cast<int>(prev_[w] < th));
                any |= crossed[w];
            }
        } else {
            for (std::size_t w = 0; w < crossed.size(); ++w) {
                crossed[w] = static_cast<std::uint8_t>(static_cast<int>(cur[w] <= th) & static_cast<int>(prev_[w] > th));
                any |= crossed[w];
            }
        }
        if (any != 0) {
            for (Tetrode& t : tetrodes_) {
                if ((crossed[t.word[0]] | crossed[t.word[1]] | crossed[t.word[2]] | crossed[t.word[3]]) == 0) continue;
                // With single capture maxSlots_ is 1, so the capture under way is itself the
                // lockout and lockedUntil is never set.
                if (t.count >= static_cast<std::size_t>(maxSlots_) || frames_ < t.lockedUntil) continue;
                t.queue[(t.first + t.count) % kBpfMaxSlots] = {frames_, BpfFrameStamp(packet_, j)};
                ++t.count;
                ++pending_;
                if (maxSlots_ > 1) t.lockedUntil = frames_ + static_cast<std::uint64_t>(layout_.lockout);
            }
        }
    }
    prev_ = cur;
    ++frames_;
}

// Pops the tetrode's oldest capture. spikes_ counts captures in insight mode too, where no 'T'
// record is written.
void BpfProcessor::complete(Tetrode& t) {
    const Capture c = t.queue[t.first];
    t.first = (t.first + 1) % kBpfMaxSlots;
    --t.count;
    --pending_;
    // The P samples up to the trigger and the L - P after it, each channel's in one row.
    const std::size_t start = static_cast<std::size_t>(c.frame + kRing + 1 - P_) & kRingMask;
    // The window may wrap past the ring's end: e.g. start 500 with L 96 copies 12 samples from
    // columns 500..511, then 84 from column 0.
    const std::size_t head = std::min(L_, kRing - start);
    for (std::size_t d = 0; d < 4; ++d) {
        const std::int16_t* row = &history_[t.word[d] * kRowStride];
        std::int16_t* out = &samples_[d * L_];
        std::copy(row + start, row + start + head, out);
        std::copy(row, row + (L_ - head), out + head);
    }
    const int L = static_cast<int>(L_);
    if (!layout_.insight) {
        EncodeTetrodeRecord(c.stamp, t.tetrode, samples_.data(), L, record_.data());
        sink_.Write(record_.data(), record_.size());
    }
    ++spikes_;
    if (!options_.display) return;
    // Stamps count 100 us, so a new snapshot needs a stamp more than 1000 above the tetrode's last
    // one.
    if (t.lastSnapshot && c.stamp <= *t.lastSnapshot + 1000u) return;
    t.lastSnapshot = c.stamp;
    BpfDisplayHooks::Snapshot snap{};
    // A spike shorter than the window's 50 points leaves the rest of its trace at zero.
    const std::size_t n = std::min<std::size_t>(L_, kBpfSnapshotSamples);
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t i = 0; i < n; ++i) snap[d][i] = static_cast<std::int8_t>(samples_[d * L_ + i] >> 8);
    options_.display->SpikeSnapshot(t.tetrode, snap);
}

void BpfProcessor::WriteKeys(const std::vector<KeyPress>& keys) {
    if (layout_.insight) return;
    std::uint8_t rec[kBpfKeyRecordBytes];
    for (const auto& k : keys) {
        // Times 10 turns milliseconds into 100 us units, saturating at the 32-bit maximum; e.g.
        // 1234 ms is stamped 12340.
        const std::uint64_t stamp = std::min<std::uint64_t>(static_cast<std::uint64_t>(k.milliseconds) * 10u, 0xFFFFFFFFu);
        EncodeKeyRecord(static_cast<std::uint32_t>(stamp),
                        static_cast<std::uint8_t>(k.code & 0xFF), rec);
        sink_.Write(rec, sizeof rec);
    }
}

// ---- the file ------------------------------------------------------------------------------

BpfFileWriter::~BpfFileWriter() {
    // This runs in the destructor body, before buffer_ is destroyed, so the stream never outlives
    // the buffer setvbuf was given.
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
    // buffer_ must stay alive and unresized while file_ is open.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return true;
}

void BpfFileWriter::fail(const char* what) {
    // errno's text is read when the failure happens.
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

// The file is closed even after an earlier failure, and the result also reports failures from
// before this call.
bool BpfFileWriter::Close() {
    if (!file_) return error_.empty();
    if (std::fflush(file_) != 0) fail("Couldn't write to file");
    if (std::fclose(file_) != 0) fail("Couldn't close file");
    file_ = nullptr;
    return error_.empty();
}

}  // namespace zorv
