#pragma once
// Conversion of stored raw recordings: the settings of one conversion (partly the
// recording's own setup file, partly the current settings), raw recording to dataset,
// keeping a raw recording under a new name, and the dispatch by the chosen extension.
// Nothing here prompts: results carry the message the caller shows. Every function may
// run on a worker thread; the current settings are passed in as a copy.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packets/raw_packet.h"
#include "platform/calendar.h"
#include "platform/file_ops.h"
#include "platform/prompt.h"
#include "settings/system_setup.h"
#include "units/unit_engine.h"

namespace zorv {

struct ConversionSetup {
    // The current settings with the recording's own values over them: channel names,
    // gains and references, tracking window and spots, camera sources, bearings, video
    // and companion flags, trial texts, the BPF keys and the raw rate. Keys the recording
    // lacks take the setup file defaults, never a previous conversion's values.
    SystemSetup values;
    CivilTime start;            // trial start from the recording's header, else now
    bool startFromSource = false;
    StreamFormat format;        // channel mode and raw rate of the recording
    int trackerKind = 4;        // the ".pos" header always follows kind 4
    std::string swVersion;
};

// Reads the recording's setup text over the current settings. `now` is used when the
// trial date or time is missing or unreadable.
ConversionSetup ConversionSetupFromText(std::string_view sourceText, const SystemSetup& current,
                                        const std::string& swVersion, const CivilTime& now);
// The same from a file; nothing when it cannot be opened.
std::optional<ConversionSetup> ReadConversionSetup(const std::string& path, const SystemSetup& current,
                                                   const std::string& swVersion);

// "Tuesday, 3 Mar 2015" and "14:07:09" as the trial header stores them; nothing when
// either is unreadable or not a real date and time.
std::optional<CivilTime> ParseTrialStart(std::string_view date, std::string_view time);

// A file name with its extension (the part after the last "." of the name) replaced by
// `ext` (without the point), or `ext` appended when it has none.
std::string WithExtension(const std::string& name, std::string_view ext);
// The name without its extension (the folder is kept).
std::string BaseOf(const std::string& name);

// What the caller of a conversion gets back.
struct ConversionOutcome {
    enum class Status { Done, Refused, Failed };
    Status status = Status::Done;
    std::string message;  // the text to show when not Done
    DatasetCounts counts;
    std::uint64_t packets = 0;
    std::string datasetBase;
    bool ok() const { return status == Status::Done; }

    static ConversionOutcome Refused(std::string why) { return withStatus(Status::Refused, std::move(why)); }
    static ConversionOutcome Failed(std::string why) { return withStatus(Status::Failed, std::move(why)); }

private:
    static ConversionOutcome withStatus(Status s, std::string why) {
        ConversionOutcome o;
        o.status = s;
        o.message = std::move(why);
        return o;
    }
};

// Percent done, 0..100, called at most once per percent. Runs on the converting thread.
using ConversionProgress = std::function<void(int percent)>;

struct ConversionRequest {
    std::string sourceBase;   // S: full path without extension
    std::string destination;  // N: the chosen file name
    SystemSetup current;      // a copy of the settings in force
    std::string swVersion;
    bool aspectCorrection = true;     // the tracker board squeezes x (every board but one)
    // Where each channel sits in a packet: the unit's own table once it is up (a reduced
    // unit's channels sit elsewhere), the full variant's without a unit.
    ChannelPositionTable positions;
    bool stimulatorRunning = false;   // the user started the stimulator
    bool scriptUsesStimulator = false;
};

inline constexpr const char* kRateRefusal = "Raw data not recorded at 48 ks/s, so can't be converted to Mosk format.";
inline constexpr const char* kChannelModeRefusal =
    "Raw data recorded in 128-channel mode, so can't be converted to Mosk format.";

// The status panel text of a conversion: Saving dataset "NAME"...
std::string SavingDatasetText(const std::string& destination);

// Raw recording S (S.bin with S.set) to the dataset named by the destination.
ConversionOutcome ConvertRawToDataset(const ConversionRequest& request, const ConversionProgress& progress = {});

// The conversion above runs its highpass over blocks on a worker thread while detection
// runs on the calling thread; the reference path does the same work one frame at a time
// on the calling thread alone, and both write the same bytes.
enum class ConversionPath { Pipelined, Reference };
ConversionOutcome ConvertRawToDataset(const ConversionRequest& request, const ConversionProgress& progress,
                                      ConversionPath path);

// The header values of a dataset from the settings of its trial (live recording and conversion).
DatasetHeaderValues DatasetHeaderValuesFrom(const SystemSetup& v, const TrialStart& start, const std::string& swVersion,
                                            int trackerKind);

// Keeps the raw recording under the destination's base name: S.bin moved (rawRename) or
// copied, S.set copied, and S.key, S.avi and S.txt when they exist.
FileResult CopyRawRecording(const std::string& sourceBase, const std::string& destination, bool rawRename);

// The save targets of stored data, one converter each (the converter table joins them
// with their source kinds and extensions):
// a raw recording to a dataset, with the video companions copied beside it;
ConversionOutcome SaveRawAsDataset(const ConversionRequest& request, const ConversionProgress& progress = {});
// a raw recording kept under a new name (CopyRawRecording, moved when "RawRename" is 1);
ConversionOutcome KeepRawRecording(const ConversionRequest& request, const ConversionProgress& progress = {});
// a dataset copied under a new base name: every file of the base but a raw one.
ConversionOutcome CopyDataset(const ConversionRequest& request, const ConversionProgress& progress = {});

// What a selected ".set" belongs to, by the files beside it.
enum class DataKind { Raw, Bpf, EvokedPotentials, Dataset };
DataKind DetectDataKind(const std::string& base);

// ---- the convert command ---------------------------------------------------------------

inline constexpr const char* kConvertOpenTitle = "Select previously recorded dataset";
inline constexpr const char* kConvertOpenFilter = "Data files (*.set)|*.SET";
inline constexpr const char* kBatchCaption = "Convert data file format";
inline constexpr const char* kBatchText1 = "You have selected multiple datasets.  Would you like to batch-convert them";
inline constexpr const char* kBatchText2 = "(converted files will have the same filename prefix as the source data)?";
inline constexpr const char* kBatchSuffixNote = "Suffix \"_CONV\" added to file names to avoid .set name conflicts.";
inline constexpr const char* kBatchSuffixCaption = "Batch convert from .bin to Mosk .set";

// The question a selection of several files gets: raw recordings alone or datasets
// alone; one file or a mixed selection gets none and is saved file by file.
enum class BatchQuestion { None, RawRecordings, Datasets };
BatchQuestion BatchQuestionFor(const std::vector<DataKind>& kinds);

enum class BatchAnswer { Individually, Dataset, Plx, Bpf };
// Where a batch answer puts base B: B_CONV.set, B.plx or B.bpf.
std::string BatchDestination(const std::string& base, BatchAnswer answer);

}  // namespace zorv
