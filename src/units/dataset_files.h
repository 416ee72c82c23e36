#pragma once
// The files of one dataset being written: which files a trial makes, the sink the unit
// engine writes its records into, and the end of the trial (counts and duration filled
// in, trailers, files that stayed empty deleted). Owned by one thread at a time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "units/dataset_writer.h"
#include "units/unit_engine.h"

namespace zorv {

// Which files a trial makes besides its ".set".
struct DatasetPlan {
    std::array<bool, kTetrodes + 1> tetrode{};  // [0] rejected spikes, [1..16]
    std::array<bool, kEegSlots + 1> eeg{};      // [1..64]
    std::array<bool, kEegSlots + 1> egf{};
    bool position = false, input = false, stimulus = false;
};

DatasetPlan PlanDataset(const UnitEngineSettings& s);

class DatasetFiles final : public DatasetSink {
public:
    DatasetFiles() = default;
    DatasetFiles(const DatasetFiles&) = delete;
    DatasetFiles& operator=(const DatasetFiles&) = delete;

    // Creates base + ".set" (common header and setupBody) and every planned file with
    // its headers. On failure the files already made are deleted again.
    FileResult create(const std::string& base, const DatasetHeaders& headers, const DatasetPlan& plan,
                      std::string_view setupBody);

    void write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) override;

    // Fills in the counts and the duration, appends the trailers, closes every file and
    // deletes those whose count is 0. Reports the first error.
    FileResult finish(const DatasetCounts& counts);
    // Closes and deletes every file (a trial that could not be made).
    void discardAll();
    // After a failed finish: deletes every file create() made, so a conversion that
    // failed leaves no half-finished dataset behind.
    void removeCreated();
    // Writes every file's buffered records; the first write error, empty when none.
    std::string flushAll();

    // Paths of the files that exist after finish().
    const std::vector<std::string>& kept() const { return kept_; }

private:
    DatasetFileWriter* writer(int slot) { return slot >= 0 ? &writers_[static_cast<std::size_t>(slot)] : nullptr; }

    std::vector<DatasetFileWriter> writers_;
    std::array<int, kTetrodes + 1> tetrode_{};
    std::array<int, kEegSlots + 1> eeg_{}, egf_{};
    int setup_ = -1, position_ = -1, input_ = -1, stimulus_ = -1;
    std::vector<std::string> kept_;
    std::vector<std::string> created_;
};

}  // namespace zorv
