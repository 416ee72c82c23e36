/*
 * Turns raw packets into the records of a unit-recording dataset. process hands each packet to
 * processPacket, which takes fresh positions, runs the EEG chain on three frames of every ten
 * packets, extracts events and passes every frame to the spike detector; spike, EEG, EGF,
 * position, input and stimulus records all leave through put to the sink. The EEG chain also paces
 * the position records, one per five 250 Hz outputs, so positions exist only when some EEG slot is
 * recorded. finish writes key presses and pads the streams to whole seconds, after which process
 * takes nothing.
 */
#include "units/unit_engine.h"

#include "dsp/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "packets/byte_order.h"
#include "platform/text.h"
#include "settings/system_setup.h"

namespace zorv {

DatasetSink::~DatasetSink() = default;

namespace {

// Linear-phase low-pass for 4800 Hz data with its corner at 125 Hz: a windowed sinc
// whose window is evaluated one step out (zero at taps 1 and 99).
std::array<double, 101> makeEegDecimationFilter() {
    std::array<double, 101> h{};
    const double f = 125.0 / 4800.0;
    for (int k = 0; k <= 100; ++k) {
        const int n = k - 50;
        if (n == 0) {
            // The sinc term's limit at n = 0 is 2f = 250 / 4800 ≈ 0.0520833, set directly because
            // the formula would divide zero by zero there.
            h[50] = 0.0520833342;
            continue;
        }
        const double dn = n;
        h[static_cast<std::size_t>(k)] = std::sin(2 * std::numbers::pi * f * dn) / (std::numbers::pi * dn) *
                                         (0.5 + 0.5 * std::cos(std::numbers::pi * (std::abs(dn) + 1) / 50.0));
    }
    return h;
}

// Built once at static initialisation; eegOutput reads it for every 250 Hz output of every slot.
const std::array<double, 101> kEegDecimationFilter = makeEegDecimationFilter();

// Divides with truncation toward zero, keeping roughly the top byte: 300 gives 1, -300 gives -1,
// 32767 gives 127.
constexpr std::int8_t to8(std::int16_t v) { return static_cast<std::int8_t>(v / 256); }

}  // namespace

int UnitEngineSettings::eegFileCount() const {
    int n = 0;
    // Slot 0 is unused; a recorded slot without a source channel still counts, since it still gets
    // its own (silent) EEG stream.
    for (int s = 1; s <= kEegSlots; ++s) n += eegRecorded[static_cast<std::size_t>(s)] ? 1 : 0;
    return n;
}

UnitEngineSettings UnitEngineSettingsFrom(const SystemSetup& s) {
    UnitEngineSettings e;
    e.threshold = static_cast<std::int16_t>(std::clamp(s.threshold, -32768, 32767));
    e.triggerSlope = s.trig_slope;
    for (int t = 1; t <= kTetrodes; ++t) {
        // SystemSetup masks are indexed from 1 and the engine's arrays from 0; only the value 1
        // counts as set.
        e.collect[static_cast<std::size_t>(t - 1)] = s.collectMask[static_cast<std::size_t>(t)] == 1;
        e.stereo[static_cast<std::size_t>(t - 1)] = s.stereoMask[static_cast<std::size_t>(t)] == 1;
    }
    for (std::size_t slot = 1; slot <= kEegSlots; ++slot) {
        const bool saved = s.saveEEG_ch[slot] == 1;
        // nullEEG records slot 1 even with no saved channel; such a slot keeps channel -1 and its
        // EEG is all zeros.
        e.eegRecorded[slot] = saved || (slot == 1 && s.nullEEG == 1);
        // EEG_ch is one-based, so 0 or a value above 64 leaves the slot without a source.
        const int ch = static_cast<int>(s.EEG_ch[slot]) - 1;
        e.eegChannel[slot] = (saved && ch >= 0 && ch < kEngineChannels) ? ch : -1;
    }
    e.saveEgf = s.saveEGF == 1;
    // EEGdisplay is zero-based, the display slot one-based.
    e.eegDisplaySlot = std::clamp(static_cast<int>(s.EEGdisplay) + 1, 1, kEegSlots);
    e.artefactReject = s.artefactReject == 1;
    e.artefactRejectSave = s.artefactRejectSave == 1;
    e.rejStart = std::clamp(static_cast<int>(s.rejstart), 0, 50);
    e.rejTail = s.rejthreshtail;
    e.rejUpper = s.rejthreshupper;
    e.rejLower = s.rejthreshlower;
    e.recordExtin = s.recordExtin == 1;
    e.recordTracker = s.recordTracker == 1;
    e.stimLogging = s.stim_during_rec == 1;
    e.spike2ms = s.Spike2msMode == 1;
    e.dioTimeBase16k = s.DIOTimeBase == 1;
    e.pretrigSamps = std::clamp(static_cast<int>(s.pretrigSamps), 2, 46);
    e.spikeLockout = std::clamp(static_cast<int>(s.spikeLockout), 1, 480);
    e.window = {s.xmin, s.xmax, s.ymin, s.ymax};
    e.trackedSpots = s.tracked_spots;
    e.twoCameras = s.two_cameras == 1;
    e.xSource = s.xcoordsrc;
    e.ySource = s.ycoordsrc;
    e.zSource = s.zcoordsrc;
    return e;
}

UnitEngine::UnitEngine(const UnitEngineSettings& settings, const ChannelPositionTable& table, DatasetSink& sink)
    : s_(settings), sink_(sink) {
    for (int c = 0; c < kEngineChannels; ++c)
        offset_[static_cast<std::size_t>(c)] =
            static_cast<std::uint16_t>(2 * table.position(ChannelMode::Channels64, c));
    std::array<bool, kEngineChannels> eegSource{};
    for (std::size_t slot = 1; slot <= kEegSlots; ++slot)
        if (s_.eegRecorded[slot] && s_.eegChannel[slot] >= 0)
            eegSource[static_cast<std::size_t>(s_.eegChannel[slot])] = true;

    // Standard mode needs one capture per unit; lockout mode lets up to kMaxCaptureSlots captures
    // overlap.
    const int slotsPerUnit = s_.lockoutMode() ? kMaxCaptureSlots : 1;
    for (int t = 1; t <= kTetrodes; ++t) {
        if (!s_.collect[static_cast<std::size_t>(t - 1)]) continue;
        for (int c = 4 * (t - 1); c < 4 * t; ++c) {
            const auto i = static_cast<std::size_t>(c);
            const std::size_t w = offset_[i] / 2;
            // Only words of collected tetrodes are set: every other word keeps keep_ and
            // candidate_ at 0, so it reads as 0 in the history and never triggers. A channel that
            // also feeds a recorded EEG slot is treated the same way inside its tetrode, so its
            // spike samples are zeros.
            keep_[w] = eegSource[i] ? 0 : -1;
            candidate_[w] = eegSource[i] ? 0 : 1;
        }
        auto add = [&](int first, int channels, int block) {
            Unit u;
            u.tetrode = t;
            for (int k = 0; k < channels; ++k)
                u.words[static_cast<std::size_t>(k)] = offset_[static_cast<std::size_t>(first + k)] / 2;
            u.channels = channels;
            u.firstBlock = block;
            u.captures.resize(static_cast<std::size_t>(slotsPerUnit));
            units_.push_back(std::move(u));
        };
        // A stereotrode tetrode becomes two units over channels 0-1 and 2-3; the second writes
        // blocks 2 and 3 of the spike record.
        if (s_.stereo[static_cast<std::size_t>(t - 1)]) {
            add(4 * (t - 1), 2, 0);
            add(4 * (t - 1) + 2, 2, 2);
        } else {
            add(4 * (t - 1), 4, 0);
        }
    }
    for (auto& f : history_) f.fill(32767);

    eegFiles_ = s_.eegFileCount();
    for (int slot = 1; slot <= kEegSlots; ++slot)
        if (s_.eegRecorded[static_cast<std::size_t>(slot)]) eegSlots_.push_back(slot);
    eegHistory_.assign(eegSlots_.size(), {});
    eegBuffer_.assign(eegSlots_.size(), {});
    // EGF buffers exist only when saveEgf is set, and eegStep touches them only then.
    if (s_.saveEgf) egfBuffer_.assign(eegSlots_.size(), {});
    // Until the first fresh position every position is missing, not (0, 0).
    latest_.fill(kMissingPosition);
    for (auto& f : fieldSet_) f.fill(kMissingPosition);
    lastRecord_.words.fill(kMissingPosition);
}

std::uint32_t UnitEngine::milliseconds() const {
    // Six ticks per packet at 96 kHz, rounded half to even: packet 8 is 48 ticks, 0.5 ms, giving
    // 0; packet 24 is 1.5 ms, giving 2.
    return static_cast<std::uint32_t>(roundHalfEvenToInt(static_cast<double>(packet_) * 6.0 / 96.0));
}

std::uint32_t UnitEngine::eventTime(std::uint64_t t96) const {
    // Events are stamped in milliseconds (96 ticks) or, with the 16 kHz base, in 6-tick units,
    // halves to even: t96 = 144 in milliseconds gives q 1, r 48, so 2, while t96 = 48 stays 0.
    const std::uint64_t d = s_.dioTimeBase16k ? 6 : 96;
    std::uint64_t q = t96 / d;
    const std::uint64_t r = t96 % d;
    if (2 * r > d || (2 * r == d && (q & 1u))) ++q;
    return static_cast<std::uint32_t>(q);
}

std::size_t UnitEngine::process(const std::uint8_t* packets, std::size_t count) {
    if (finished_) return 0;
    // packet_ only grows through this loop and never passes kMaxUnitTrialPackets, so room cannot
    // underflow; at the limit the call takes nothing.
    const std::uint64_t room = kMaxUnitTrialPackets - packet_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    for (std::size_t i = 0; i < n; ++i) processPacket(RawPacket(packets + i * kRawPacketBytes));
    return n;
}

void UnitEngine::processPacket(RawPacket packet) {
    const std::uint32_t t96 = static_cast<std::uint32_t>(6 * packet_);
    // Live recording always follows the tracker; a conversion reads positions only when the
    // tracker is recorded, otherwise they stay missing.
    if (packet.freshPosition() && (!s_.converting || s_.recordTracker)) takePositions(packet);
    if (eegFiles_ > 0) {
        // Frames 0, 1 and 2 of packets 0, 3 and 6 in each ten: three samples per 60 ticks, which
        // is 4800 Hz.
        const auto phase = packet_ % 10;
        if (phase == 0 || phase == 3 || phase == 6) eegStep(packet, static_cast<int>(phase / 3));
    }
    events(packet, t96);
    // Each frame is 2 ticks after the previous one within the packet.
    for (int j = 0; j < kFramesPerPacket; ++j) frame(packet.frame(j), t96 + static_cast<std::uint32_t>(2 * j));
    ++packet_;
}

// ---- spikes ----------------------------------------------------------------------------

ZORV_AVX2_CLONES
void UnitEngine::frame(const std::uint8_t* words, std::uint32_t t96) {
    const int prevHead = head_;
    head_ = (head_ + 1) % kHistory;
    auto& cur = history_[static_cast<std::size_t>(head_)];
    const auto& prev = history_[static_cast<std::size_t>(prevHead)];
    // AND with keep_ leaves recorded channels unchanged (-1 is all ones) and zeroes every other
    // word.
    for (std::size_t w = 0; w < kEngineChannels; ++w)
        cur[w] = static_cast<std::int16_t>(static_cast<std::int16_t>(loadLe16(words + 2 * w)) & keep_[w]);

    // The first frame has no sample before it. (The history starts at the top of the
    // range, which rules out a rising crossing but would make every channel cross
    // downwards at once.)
    const int slope = primed_ ? s_.triggerSlope : 0;
    primed_ = true;
    std::int16_t any = 0;
    // In 16 bits throughout, so a vector holds as many channels as it can: a falling
    // crossing (cur <= thr < prev) is the rising one (prev < thr <= cur) mirrored.
    const std::int16_t thr = s_.threshold;
    if (slope == 1) {
        for (std::size_t c = 0; c < kEngineChannels; ++c) {
            trig_[c] = static_cast<std::int16_t>(candidate_[c] & (cur[c] >= thr) & (prev[c] < thr));
            any = static_cast<std::int16_t>(any | trig_[c]);
        }
    } else if (slope == -1) {
        for (std::size_t c = 0; c < kEngineChannels; ++c) {
            trig_[c] = static_cast<std::int16_t>(candidate_[c] & (cur[c] <= thr) & (prev[c] > thr));
            any = static_cast<std::int16_t>(any | trig_[c]);
        }
    } else {
        trig_.fill(0);
    }
    // Nothing to do when no crossing happened and no unit is still capturing or locked out.
    if (any == 0 && activeUnits_ == 0) return;
    std::uint32_t visit = activeUnits_;
    if (any != 0) {
        // A unit joins the visit set when any of its channels crossed; bit i stands for units_[i],
        // and at most 32 units exist (16 tetrodes, two pairs each), so every unit fits the 32-bit
        // mask.
        for (std::size_t i = 0; i < units_.size(); ++i) {
            const Unit& u = units_[i];
            for (int k = 0; k < u.channels; ++k)
                if (trig_[u.words[static_cast<std::size_t>(k)]]) visit |= 1u << i;
        }
    }
    while (visit != 0) {
        // Lowest set bit first, so units run in index order and each bit is cleared as it is
        // taken.
        const int i = __builtin_ctz(visit);
        visit &= visit - 1;
        runUnit(units_[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i), t96);
    }
}

void UnitEngine::runUnit(Unit& u, std::uint32_t index, std::uint32_t t96) {
    const int S = s_.samplesPerSpike();
    bool triggered = false;
    for (int k = 0; k < u.channels; ++k) triggered |= trig_[u.words[static_cast<std::size_t>(k)]] != 0;

    // Standard mode: a trigger during a capture is ignored, and the frame that completes a capture
    // cannot start the next one.
    if (!s_.lockoutMode()) {
        Capture& cap = u.captures[0];
        if (cap.busy) {
            appendCurrent(u, cap);
            if (cap.count == S) {
                completeCapture(u, cap);
                cap.busy = false;
                u.busy = 0;
            }
        } else if (triggered) {
            startCapture(u, cap, t96);
            u.busy = 1;
        }
    } else {
        // Lockout mode: count down, feed the captures in progress, then test for a new
        // one, so a trigger is possible again `spikeLockout` frames after the last.
        if (u.lockout > 0) --u.lockout;
        if (u.busy > 0) {
            for (auto& cap : u.captures) {
                if (!cap.busy) continue;
                appendCurrent(u, cap);
                if (cap.count == S) {
                    completeCapture(u, cap);
                    cap.busy = false;
                    --u.busy;
                }
            }
        }
        // A trigger that arrives while locked out, or with every slot busy, is dropped.
        if (triggered && u.lockout == 0 && u.busy < kMaxCaptureSlots) {
            for (auto& cap : u.captures) {
                if (cap.busy) continue;
                startCapture(u, cap, t96);
                ++u.busy;
                u.lockout = s_.spikeLockout;
                break;
            }
        }
    }
    // Keeps the unit in the per-frame visit set while a capture or lockout is pending, even
    // without new crossings.
    if (u.lockout > 0 || u.busy > 0) activeUnits_ |= 1u << index;
    else activeUnits_ &= ~(1u << index);
}

void UnitEngine::startCapture(Unit& u, Capture& c, std::uint32_t t96) {
    const int pre = s_.pretrigSamps;
    for (int k = 0; k < u.channels; ++k) {
        const auto ch = u.words[static_cast<std::size_t>(k)];
        auto& out = c.samples[static_cast<std::size_t>(k)];
        for (int i = 0; i < pre; ++i) {
            // Index pre-1 lands on head_, so the triggering frame is the last pre-trigger sample:
            // with pre 10 and S 50 a capture holds 10 samples on start and completes after 40 more
            // frames. pre is at most 46, inside the 64-frame history.
            const int h = (head_ - (pre - 1) + i + kHistory) % kHistory;
            out[static_cast<std::size_t>(i)] = to8(history_[static_cast<std::size_t>(h)][ch]);
        }
    }
    c.count = pre;
    c.time = t96;
    c.busy = true;
}

void UnitEngine::appendCurrent(const Unit& u, Capture& c) {
    const auto& cur = history_[static_cast<std::size_t>(head_)];
    for (int k = 0; k < u.channels; ++k)
        c.samples[static_cast<std::size_t>(k)][static_cast<std::size_t>(c.count)] =
            to8(cur[u.words[static_cast<std::size_t>(k)]]);
    ++c.count;
}

void UnitEngine::completeCapture(const Unit& u, Capture& c) {
    SpikeRecord r;
    r.time = c.time;
    r.blocks = 0;
    // 2 ms mode captures 100 samples and keeps every other one, so each record has 50 samples per
    // channel.
    const int step = s_.spike2ms ? 2 : 1;
    bool reject = false;
    for (int k = 0; k < u.channels; ++k) {
        const auto block = static_cast<std::size_t>(u.firstBlock + k);
        auto& out = r.samples[block];
        const auto& in = c.samples[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < kSamplesPerSpike; ++i) out[i] = in[i * static_cast<std::size_t>(step)];
        // One bit per channel written; a second stereotrode pair sets bits 2 and 3.
        r.blocks = static_cast<std::uint8_t>(r.blocks | (1u << block));
        if (s_.artefactReject) {
            // A channel rejects the spike when its first sample lies outside the lower..upper band
            // or any sample from rejStart to 49 exceeds rejTail.
            reject |= out[0] > s_.rejUpper || out[0] < s_.rejLower;
            for (int i = s_.rejStart; i < 50; ++i) reject |= out[static_cast<std::size_t>(i)] > s_.rejTail;
        }
    }
    // Set before the rejection branch, so rejected or discarded spikes still extend the duration
    // computed in finish.
    lastCapture_ = c.time;
    anyCapture_ = true;
    std::uint8_t bytes[kSpikeRecordBytes];
    if (reject) {
        // Rejected spikes go to tetrode file 0 and count in spikes[0], never in totalSpikes.
        if (!s_.artefactRejectSave) return;
        encodeSpikeRecord(r, bytes);
        put(DatasetFileKind::Tetrode, 0, bytes, sizeof bytes);
        ++counts_.spikes[0];
        return;
    }
    encodeSpikeRecord(r, bytes);
    put(DatasetFileKind::Tetrode, u.tetrode, bytes, sizeof bytes);
    ++counts_.spikes[static_cast<std::size_t>(u.tetrode)];
    ++counts_.totalSpikes;
    const auto t = static_cast<std::size_t>(u.tetrode - 1);
    // The display takes at most one waveform per tetrode per 9600 ticks (100 ms); the serial lets
    // the reader tell a new one from the last.
    if (!displayed_[t] || c.time - lastDisplayTime_[t] > 9600) {
        display_[t] = r;
        lastDisplayTime_[t] = c.time;
        displayed_[t] = true;
        ++displaySerial_[t];
    }
}

// ---- EEG, EGF and positions ----------------------------------------------------------------

void UnitEngine::eegStep(RawPacket packet, int frameIndex) {
    const std::uint8_t* words = packet.frame(frameIndex);
    for (std::size_t i = 0; i < eegSlots_.size(); ++i) {
        const auto slot = static_cast<std::size_t>(eegSlots_[i]);
        const int ch = s_.eegChannel[slot];
        // offset_ is in bytes, so it is added to the frame pointer directly; a slot without a
        // channel reads 0.
        eegValue_[slot] =
            ch >= 0 ? static_cast<std::int16_t>(loadLe16(words + offset_[static_cast<std::size_t>(ch)])) : 0;
    }
    if (s_.saveEgf) {
        for (std::size_t i = 0; i < eegSlots_.size(); ++i)
            encodeEgfSample(eegValue_[static_cast<std::size_t>(eegSlots_[i])],
                            egfBuffer_[i].data() + 2 * static_cast<std::size_t>(egfIndex_));
        // 4800 two-byte samples fill the 9600-byte buffer, so each EGF write is one second per
        // slot.
        if (++egfIndex_ == 4800) {
            for (std::size_t i = 0; i < eegSlots_.size(); ++i)
                put(DatasetFileKind::Egf, eegSlots_[i], egfBuffer_[i].data(), egfBuffer_[i].size());
            egfIndex_ = 0;
            counts_.egfSamples += 4800;
        }
    }
    for (std::size_t i = 0; i < eegSlots_.size(); ++i)
        eegHistory_[i][static_cast<std::size_t>(historyIndex_)] = eegValue_[static_cast<std::size_t>(eegSlots_[i])];
    // A ring of 101 matching the filter length; after the increment the index points at the oldest
    // sample.
    historyIndex_ = (historyIndex_ + 1) % 101;

    // Five outputs per 96 inputs: every 19th value in phases 0..3, every 20th in phase 4.
    if (decimationCounter_ == (decimationPhase_ == 4 ? 19 : 18)) {
        // Counting from 0, output comes on the 19th call (20th in phase 4): 4 × 19 + 20 = 96
        // inputs per five outputs, taking 4800 Hz to 250 Hz.
        decimationCounter_ = 0;
        decimationPhase_ = (decimationPhase_ + 1) % 5;
        eegOutput();
    } else {
        ++decimationCounter_;
    }
}

void UnitEngine::eegOutput() {
    for (std::size_t i = 0; i < eegSlots_.size(); ++i) {
        const auto& x = eegHistory_[i];
        double y = 0;
        // Oldest (at the write index) against h[100], newest against h[0].
        for (int k = 0; k <= 100; ++k)
            y += kEegDecimationFilter[static_cast<std::size_t>(100 - k)] *
                 x[static_cast<std::size_t>((historyIndex_ + k) % 101)];
        std::int16_t v;
        // Saturating before rounding keeps the int16 conversion in range; to8 then stores the top
        // byte.
        if (y >= 32767) v = 32767;
        else if (y <= -32768) v = -32768;
        else v = static_cast<std::int16_t>(roundHalfEvenToInt(y));
        eegBuffer_[i][static_cast<std::size_t>(eegIndex_)] = static_cast<std::uint8_t>(to8(v));
    }
    // One position record per five 250 Hz outputs gives 50 Hz.
    if (++outputsSincePosition_ == 5) {
        outputsSincePosition_ = 0;
        positionRecord();
    }
    // 250 one-byte samples per slot make one second per EEG write.
    if (++eegIndex_ == 250) {
        for (std::size_t i = 0; i < eegSlots_.size(); ++i)
            put(DatasetFileKind::Eeg, eegSlots_[i], eegBuffer_[i].data(), eegBuffer_[i].size());
        eegIndex_ = 0;
        counts_.eegSamples += 250;
    }
}

void UnitEngine::takePositions(RawPacket packet) {
    const PositionSample pairs = packetPositions(packet);
    for (std::size_t k = 0; k < 4; ++k) {
        latest_[2 * k] = pairs[k].x;
        latest_[2 * k + 1] = pairs[k].y;
    }
    lastStamp_ = packet.frameStamp();
    // Odd frame stamps fill set 0 and even ones set 1; positionRecord's two-camera sources 0..3
    // pick x or y from these sets.
    fieldSet_[(lastStamp_ & 1u) ? 0 : 1] = latest_;
}

void UnitEngine::positionRecord() {
    PositionRecord r;
    r.words = latest_;
    if (s_.twoCameras) {
        auto source = [&](int src) -> std::uint16_t {
            switch (src) {
                case 0: return fieldSet_[0][0];
                case 1: return fieldSet_[0][1];
                case 2: return fieldSet_[1][0];
                case 3: return fieldSet_[1][1];
                default: return kMissingPosition;
            }
        };
        r.words[0] = source(s_.xSource);
        r.words[1] = source(s_.ySource);
        // The z source fills both words of the second pair.
        r.words[2] = r.words[3] = source(s_.zSource);
        if (r.words[0] == kMissingPosition || r.words[1] == kMissingPosition)
            r.words[0] = r.words[1] = kMissingPosition;
    }
    // The checks work on the record's copy: the stored words stay as received, so a
    // position written twice is never corrected twice.
    for (std::size_t k = 0; k < 4; ++k) {
        // With two tracked spots, words 4..7 hold pair counts rather than coordinates, so pairs 3
        // and 4 are checked without aspect correction.
        const bool aspect = s_.aspectCorrection && !(s_.trackedSpots == 2 && k >= 2);
        const PositionPair p = checkedPosition({r.words[2 * k], r.words[2 * k + 1]}, s_.window, aspect);
        r.words[2 * k] = p.x;
        r.words[2 * k + 1] = p.y;
    }
    if (s_.trackedSpots == 2) {
        const int n1 = r.words[4], n2 = r.words[5], total = r.words[6];
        // The counts must add up and each stay at 127 or below, or the whole record becomes
        // missing: n1 40, n2 50, total 90 passes; total 91 fails.
        if (n1 + n2 != total || n1 > 127 || n2 > 127) r.words.fill(kMissingPosition);
    }
    // Conversion uses the latest frame stamp, two-camera live recording its parity, otherwise the
    // running count of stored positions.
    if (s_.converting) r.time = lastStamp_;
    else if (s_.twoCameras) r.time = lastStamp_ & 1u;
    else r.time = counts_.positions;
    // Kept even when the tracker is not recorded, since finish repeats it as padding.
    lastRecord_ = r;
    if (!s_.recordTracker) return;
    std::uint8_t bytes[kPositionRecordBytes];
    encodePositionRecord(r, bytes);
    put(DatasetFileKind::Position, 0, bytes, sizeof bytes);
    ++counts_.positions;
}

// ---- events ----------------------------------------------------------------------------

void UnitEngine::events(RawPacket packet, std::uint32_t t96) {
    if (s_.recordExtin) {
        std::uint8_t bytes[kInputRecordBytes];
        auto emit = [&](std::uint32_t time, char type, std::uint16_t value) {
            encodeInputRecord({time, type, value}, bytes);
            put(DatasetFileKind::Input, 0, bytes, sizeof bytes);
            ++counts_.inputs;
        };
        if (packet_ == 0) {
            // The extractor is rebuilt from the first packet's state, and the initial input and
            // output lines are written at time 0.
            extractor_ = EventExtractor(EventState::of(packet), s_.converting);
            emit(0, 'I', packet.inputLines());
            emit(0, 'O', packet.digitalOut());
        }
        PacketEvent ev[EventExtractor::kMaxEventsPerPacket];
        const int n = extractor_.extract(packet, ev);
        if (n > 0) {
            // All events of one packet share that packet's time.
            const std::uint32_t time = eventTime(t96);
            for (int i = 0; i < n; ++i) emit(time, ev[i].type, ev[i].value);
        }
    }
    if (s_.stimLogging && stimulationIn(packet)) {
        std::uint8_t bytes[kStimRecordBytes];
        encodeStimRecord(eventTime(t96), bytes);
        put(DatasetFileKind::Stimulus, 0, bytes, sizeof bytes);
        ++counts_.stimuli;
    }
}

// ---- finish ----------------------------------------------------------------------------

const DatasetCounts& UnitEngine::finish(const std::vector<KeyPress>& keys) {
    if (finished_) return counts_;
    finished_ = true;
    if (s_.recordExtin) {
        std::uint8_t bytes[kInputRecordBytes];
        for (const auto& k : keys) {
            // Key times are in milliseconds; the 16 kHz base multiplies by 16, the result is
            // clamped to 32 bits and only the code's low byte is kept.
            const std::uint64_t t = s_.dioTimeBase16k ? std::uint64_t{k.milliseconds} * 16 : k.milliseconds;
            encodeInputRecord({static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFFu)), 'K',
                               static_cast<std::uint16_t>(k.code & 0xFF)},
                              bytes);
            put(DatasetFileKind::Input, 0, bytes, sizeof bytes);
            ++counts_.inputs;
        }
    }
    // Seconds needed to cover the last capture, rounded up at 96000 ticks a second: lastCapture_
    // 96001 gives (96001 + 95999) / 96000 = 2.
    std::uint32_t d = anyCapture_ ? static_cast<std::uint32_t>((std::uint64_t{lastCapture_} + 95999) / 96000) : 0;
    const std::uint32_t e = counts_.eegSamples / 250;
    // The duration is the longer of the spike span and the whole EEG seconds written; EEG is
    // padded with zero seconds only when the spikes run longer, and without EEG files d keeps the
    // spike span.
    if (e < d) {
        if (eegFiles_ > 0) {
            const std::array<std::uint8_t, 250> zeros{};
            for (std::uint32_t sec = e; sec < d; ++sec)
                for (int slot : eegSlots_) put(DatasetFileKind::Eeg, slot, zeros.data(), zeros.size());
            counts_.eegSamples = 250 * d;
        }
    } else {
        d = e;
    }
    if (s_.saveEgf && eegFiles_ > 0 && counts_.egfSamples / 4800 < d) {
        const std::array<std::uint8_t, 9600> zeros{};
        // egfSamples grows only in whole seconds, so missing is a multiple of 4800 and each write
        // is one zero second of 9600 bytes.
        const std::uint64_t missing = std::uint64_t{4800} * d - counts_.egfSamples;
        for (int slot : eegSlots_) {
            for (std::uint64_t left = missing; left > 0;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4800));
                put(DatasetFileKind::Egf, slot, zeros.data(), 2 * n);
                left -= n;
            }
        }
        counts_.egfSamples = 4800 * d;
    }
    // Positions are built from the EEG stream; without EEG there are none to pad.
    if (s_.recordTracker && eegFiles_ > 0) {
        std::uint8_t bytes[kPositionRecordBytes];
        encodePositionRecord(lastRecord_, bytes);
        // 50 records per second; each pad repeats the last record built, or an all-missing one if
        // none was built.
        while (counts_.positions / 50 < d) {
            put(DatasetFileKind::Position, 0, bytes, sizeof bytes);
            ++counts_.positions;
        }
    }
    counts_.duration = d;
    return counts_;
}

}  // namespace zorv
