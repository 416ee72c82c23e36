#pragma once
// Every way stored data becomes other files, in one table: the kind of the source (raw
// recording, dataset, ...) and the extension of the target choose the converter. The
// save dialog after a trial, File > Convert data file format and `zorv convert` all save
// through it, so they cannot drift apart. Nothing here prompts.
//
// Threads: the table is built once on the main thread and only read afterwards; Convert
// may run on any thread (the request carries a copy of the settings).

#include "platform/prompt.h"
#include "settings/setup_context.h"
#include "units/conversion.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

using Converter = std::function<ConversionOutcome(const ConversionRequest&, const ConversionProgress&)>;

struct ConverterEntry {
    DataKind source;
    std::string ext;    // lower case, without the point
    std::string label;  // the save dialog's filter entry: "Mosk files"
    Converter run;
    // The kind of trial the target is, when it is a group of files under its base name
    // (a dataset, raw files); nothing for a target that is one file (".plx").
    std::optional<DataKind> makes;
};

class ConverterTable {
public:
    void Add(ConverterEntry entry);
    // What a name with another extension gets for this source kind (a raw recording is
    // kept as raw files); without a default such a name is refused.
    void SetDefault(DataKind source, std::string_view ext);
    // A target the program knows but cannot make yet: refused, never taken for the default.
    void SetUnavailable(DataKind source, std::string_view ext);
    const ConverterEntry* Find(DataKind source, std::string_view ext) const;
    // The targets of a source kind, in the order of the save dialog's filter.
    std::vector<const ConverterEntry*> TargetsOf(DataKind source) const;

    // The converter a destination extension gets for this source kind: its own, else the
    // kind's default; nothing when the pair is refused.
    const ConverterEntry* Resolve(DataKind source, std::string_view ext) const;
    // Saves rq.sourceBase (of the kind the files beside it show) as rq.destination, by the
    // destination's extension, else the kind's default. A pair the table has no converter
    // for is refused with UnavailableTargetText; so is a target of another kind under the
    // source's own base (it would put two trials under one name).
    ConversionOutcome Convert(const ConversionRequest& rq, const ConversionProgress& progress = {}) const;
    // Before saving over an earlier trial (the destination exists: the user agreed to replace
    // it): the files of the destination's base that are not the source's are removed, so a
    // base never mixes two trials. Nothing for a new name, a one-file target or a
    // destination that is the source itself.
    FileResult ClearDestination(const ConversionRequest& rq) const;

    // The save dialog for the stored data under `base`: "Save recorded data as..." for the
    // trial just recorded (`base` is the temporary base), else the base in the title; the
    // source kind's targets as filter, the last extension used preselected.
    FileDialogSpec SaveDialog(DataKind source, const std::string& base, const std::string& temporaryBase,
                              const std::string& lastExt) const;
    // The destination for a name chosen in that dialog: the chosen filter's extension is
    // added to a name without one.
    std::string Destination(DataKind source, const std::string& chosen, int filterIndex) const;

private:
    std::vector<ConverterEntry> entries_;
    std::vector<std::pair<DataKind, std::string>> defaults_;
    std::vector<std::pair<DataKind, std::string>> unavailable_;
};

// "Conversion to .EXT format is not available in this version."
std::string UnavailableTargetText(std::string_view ext);
inline constexpr const char* kOntoItselfText =
    "The destination is the recording itself; please choose another name.";

// The files a trial keeps under `base` (raw files, their companions and every dataset
// file): regular files of exactly those names only.
std::vector<std::filesystem::path> TrialFiles(const std::string& base);
// Deletes them.
FileResult RemoveTrialFiles(const std::string& base);

// The program's converters: raw recordings to datasets (".set"), kept as raw files
// (".bin"), to BPF files (".bpf") and to Plexon files (".plx"); datasets copied (".set") and to Plexon files;
// BPF trials copied (".bpf", whatever name is chosen).
ConverterTable StandardConverters();

}  // namespace zorv

namespace zorv {

// After a save to `destination`: the next save dialog starts on the kind of file it made
// ("lastfileext", kept in the last setup).
void RememberSaveExtension(SetupContext& ctx, const ConverterTable& table, DataKind source,
                           const std::string& destination);

// The save dialog of stored data with its overwrite question ("Save recorded data"):
// the destination chosen, or nothing when the user cancelled. Main thread.
std::optional<std::string> AskSaveDestination(Prompt& prompt, const ConverterTable& table, DataKind source,
                                              const std::string& base, const std::string& temporaryBase,
                                              const std::string& lastExt);

}  // namespace zorv
