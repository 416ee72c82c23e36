/*
 * Turns engine settings into a plan of files, opens one writer per planned file and routes records
 * and the trial's end to them. create() fills writers_ and stores each writer's index in a slot
 * field, which stays -1 for files not planned; write() and finish() reach writers only through
 * those slots. created_ keeps every path create() opened, so removeCreated() can still delete
 * files that finish() closed.
 */
#include "units/dataset_files.h"

#include <unistd.h>

namespace zorv {

// Settings count tetrodes from 0 while the plan keeps [0] for rejected spikes, so collect[0] lands
// in tetrode[1]. An ".egf" is planned only for a slot whose EEG is recorded.
DatasetPlan PlanDataset(const UnitEngineSettings& s) {
    DatasetPlan p;
    for (int t = 1; t <= kTetrodes; ++t) p.tetrode[static_cast<std::size_t>(t)] = s.collect[static_cast<std::size_t>(t - 1)];
    p.tetrode[0] = s.artefactReject && s.artefactRejectSave;
    for (std::size_t slot = 1; slot <= kEegSlots; ++slot) {
        p.eeg[slot] = s.eegRecorded[slot];
        p.egf[slot] = s.eegRecorded[slot] && s.saveEgf;
    }
    p.position = s.recordTracker;
    p.input = s.recordExtin;
    p.stimulus = s.stimLogging;
    return p;
}

FileResult DatasetFiles::create(const std::string& base, const DatasetHeaders& headers, const DatasetPlan& plan,
                                std::string_view setupBody) {
    // Dropping any earlier trial's writers first keeps old slot indexes from pointing into the new
    // writers_.
    discardAll();
    tetrode_.fill(-1);
    eeg_.fill(-1);
    egf_.fill(-1);
    // Each entry carries the slot field that will receive its writer's index; push order fixes the
    // order of writers_, with the rejected-spike file after tetrode 16.
    struct Planned {
        std::string path;
        DatasetFileKind kind;
        int* slot;
    };
    std::vector<Planned> planned;
    planned.push_back({base + ".set", DatasetFileKind::Setup, &setup_});
    for (std::size_t t = 1; t <= kTetrodes; ++t)
        if (plan.tetrode[t]) planned.push_back({base + tetrodeExtension(static_cast<int>(t)), DatasetFileKind::Tetrode, &tetrode_[t]});
    if (plan.tetrode[0]) planned.push_back({base + tetrodeExtension(0), DatasetFileKind::Tetrode, &tetrode_[0]});
    for (std::size_t s = 1; s <= kEegSlots; ++s)
        if (plan.eeg[s]) planned.push_back({base + eegExtension(static_cast<int>(s)), DatasetFileKind::Eeg, &eeg_[s]});
    for (std::size_t s = 1; s <= kEegSlots; ++s)
        if (plan.egf[s]) planned.push_back({base + egfExtension(static_cast<int>(s)), DatasetFileKind::Egf, &egf_[s]});
    if (plan.position) planned.push_back({base + ".pos", DatasetFileKind::Position, &position_});
    if (plan.input) planned.push_back({base + ".inp", DatasetFileKind::Input, &input_});
    if (plan.stimulus) planned.push_back({base + ".stm", DatasetFileKind::Stimulus, &stimulus_});

    writers_.reserve(planned.size());
    for (const auto& p : planned) {
        DatasetFileWriter w;
        FileResult r = w.create(p.path, headers, p.kind, p.kind == DatasetFileKind::Setup ? setupBody : std::string_view{});
        if (!r) {
            // One failure discards every file this call already opened and resets the slots, so a
            // trial is made whole or not at all.
            discardAll();
            return r;
        }
        *p.slot = static_cast<int>(writers_.size());
        writers_.push_back(std::move(w));
        created_.push_back(p.path);
    }
    return {};
}

void DatasetFiles::removeCreated() {
    // Moved out first because discardAll() clears created_; unlinking then also removes files that
    // finish() had closed and kept.
    const std::vector<std::string> made = std::move(created_);
    discardAll();
    for (const auto& path : made) ::unlink(path.c_str());
    kept_.clear();
}

void DatasetFiles::write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) {
    // An index out of range for its kind, the Setup kind, or an unplanned file leaves slot at -1,
    // and the bytes are dropped without error.
    int slot = -1;
    switch (kind) {
        case DatasetFileKind::Tetrode:
            if (index >= 0 && index <= kTetrodes) slot = tetrode_[static_cast<std::size_t>(index)];
            break;
        case DatasetFileKind::Eeg:
            if (index >= 1 && index <= kEegSlots) slot = eeg_[static_cast<std::size_t>(index)];
            break;
        case DatasetFileKind::Egf:
            if (index >= 1 && index <= kEegSlots) slot = egf_[static_cast<std::size_t>(index)];
            break;
        case DatasetFileKind::Position: slot = position_; break;
        case DatasetFileKind::Input: slot = input_; break;
        case DatasetFileKind::Stimulus: slot = stimulus_; break;
        case DatasetFileKind::Setup: break;
    }
    if (auto* w = writer(slot)) w->append(bytes, n);
}

std::string DatasetFiles::flushAll() {
    std::string first;
    // Every open writer is flushed even after one fails; only the first error text comes back.
    for (auto& w : writers_) {
        if (!w.isOpen()) continue;
        w.flush();
        if (first.empty() && !w.error().empty()) first = w.error();
    }
    return first;
}

FileResult DatasetFiles::finish(const DatasetCounts& counts) {
    FileResult first;
    kept_.clear();
    // ".set" is always kept; any other file whose count is 0 is discarded, so a tetrode with no
    // spikes leaves no file and no entry in kept_.
    auto done = [&](int slot, std::uint32_t count) {
        DatasetFileWriter* w = writer(slot);
        if (!w || !w->isOpen()) return;
        const bool keep = w->kind() == DatasetFileKind::Setup || count > 0;
        const std::string path = w->path().string();
        FileResult r = keep ? w->finish(count, counts.duration) : w->discard();
        if (keep && r) kept_.push_back(path);
        // first is replaced only while it still reports success, so it holds the earliest failure.
        if (!r && first) first = r;
    };
    done(setup_, 0);
    for (std::size_t t = 0; t <= kTetrodes; ++t) done(tetrode_[t], counts.spikes[t]);
    // Every EEG slot shares eegSamples, and every EGF slot shares egfSamples.
    for (std::size_t s = 1; s <= kEegSlots; ++s) done(eeg_[s], counts.eegSamples);
    for (std::size_t s = 1; s <= kEegSlots; ++s) done(egf_[s], counts.egfSamples);
    done(position_, counts.positions);
    done(input_, counts.inputs);
    done(stimulus_, counts.stimuli);
    return first;
}

void DatasetFiles::discardAll() {
    for (auto& w : writers_)
        if (w.isOpen()) w.discard();
    writers_.clear();
    created_.clear();
    setup_ = position_ = input_ = stimulus_ = -1;
    tetrode_.fill(-1);
    eeg_.fill(-1);
    egf_.fill(-1);
}

}  // namespace zorv
