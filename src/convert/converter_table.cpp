/*
 * Keeps the converters keyed by source kind and lower-case target extension, and picks one for a
 * destination: refused pairs first, then the exact extension, then the kind's default. Convert and
 * ClearDestination both go through Resolve and compare normalised bases, so two trials never share
 * one name. The same table builds the save dialog's filter and turns the chosen name and filter
 * index back into a destination. The free functions at the end remember the extension used and run
 * the dialog's overwrite loop.
 */
#include "convert/converter_table.h"

#include "bpf/bpf_convert.h"
#include "export/plexon.h"
#include "settings/setup_file.h"
#include "units/dataset_format.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>

namespace zorv {
namespace fs = std::filesystem;

namespace {

// An evoked-potential trial keeps its three files under the new name. Saving it onto
// itself is nothing to do (a copy onto itself would empty it).
ConversionOutcome CopyEpTrial(const ConversionRequest& rq, const ConversionProgress& progress) {
    const std::string dest = WithExtension(rq.destination, "epw");
    // The last four characters are dropped, which for a name ending in ".epw" leaves its base:
    // "/d/a.epw" gives "/d/a".
    const std::string base = dest.substr(0, dest.size() - 4);
    // Normalised paths make "/d/./a" and "/d/a" the same trial; in that case a default outcome is
    // returned without copying anything.
    if (fs::path(base).lexically_normal() == fs::path(rq.sourceBase).lexically_normal()) return {};
    if (progress) progress(0);
    for (const char* ext : {".epw", ".epp", ".set"}) {
        std::error_code ec;
        // The .set file is optional and is skipped when the source has none; a failed copy of any
        // file stops at once with its error.
        if (std::string(ext) == ".set" && !fs::exists(rq.sourceBase + ext, ec)) continue;
        if (auto r = ShellCopyFile(rq.sourceBase + ext, base + ext, {}); !r) return ConversionOutcome::Failed(r.error);
    }
    if (progress) progress(100);
    return {};
}

std::string lowerExt(std::string_view ext) {
    std::string e(ext);
    // ".SET" and "Set" both become "set", so stored and looked-up extensions always compare in one
    // form.
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}
}  // namespace

std::string UnavailableTargetText(std::string_view ext) {
    return "Conversion to ." + lowerExt(ext) + " format is not available in this version.";
}

void ConverterTable::Add(ConverterEntry entry) {
    entry.ext = lowerExt(entry.ext);
    entries_.push_back(std::move(entry));
}

void ConverterTable::SetDefault(DataKind source, std::string_view ext) { defaults_.emplace_back(source, lowerExt(ext)); }

void ConverterTable::SetUnavailable(DataKind source, std::string_view ext) {
    unavailable_.emplace_back(source, lowerExt(ext));
}

const ConverterEntry* ConverterTable::Find(DataKind source, std::string_view ext) const {
    const std::string e = lowerExt(ext);
    for (const auto& entry : entries_)
        if (entry.source == source && entry.ext == e) return &entry;
    return nullptr;
}

std::vector<const ConverterEntry*> ConverterTable::TargetsOf(DataKind source) const {
    std::vector<const ConverterEntry*> out;
    for (const auto& entry : entries_)
        if (entry.source == source) out.push_back(&entry);
    return out;
}

const ConverterEntry* ConverterTable::Resolve(DataKind kind, std::string_view ext) const {
    // A refused pair wins even over the kind's default, so an unavailable target never falls back.
    for (const auto& [k, e] : unavailable_)
        if (k == kind && e == lowerExt(ext)) return nullptr;
    const ConverterEntry* entry = Find(kind, ext);
    // Only the first default that names an existing entry is used: a raw source saved as ".txt"
    // finds no entry and falls back to "bin", while an evoked-potential source has no default and
    // is refused.
    for (const auto& [k, e] : defaults_)
        if (!entry && k == kind) entry = Find(kind, e);
    return entry;
}

namespace {
bool sameBase(const std::string& a, const std::string& b) {
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}
}  // namespace

ConversionOutcome ConverterTable::Convert(const ConversionRequest& rq, const ConversionProgress& progress) const {
    const std::string ext = fs::path(rq.destination).extension().string();
    const DataKind kind = DetectDataKind(rq.sourceBase);
    const ConverterEntry* entry = Resolve(kind, ext);
    if (!entry) return ConversionOutcome::Refused(UnavailableTargetText(ext));
    // Only targets of another kind are checked: raw "/d/t" saved as "/d/t.set" would put a dataset
    // beside the raw files and is refused, while "/d/t.bin" (raw to raw) and one-file targets
    // pass.
    if (entry->makes && *entry->makes != kind && sameBase(BaseOf(rq.destination), rq.sourceBase))
        return ConversionOutcome::Refused(kOntoItselfText);
    return entry->run(rq, progress);
}

FileResult ConverterTable::ClearDestination(const ConversionRequest& rq) const {
    const ConverterEntry* entry =
        Resolve(DetectDataKind(rq.sourceBase), fs::path(rq.destination).extension().string());
    const std::string base = BaseOf(rq.destination);
    std::error_code ec;
    // Clearing happens only when the resolved target is a group of files, lies under a different
    // base and already exists.
    if (!entry || !entry->makes || sameBase(base, rq.sourceBase) || !fs::exists(rq.destination, ec)) return {};
    return RemoveTrialFiles(base);
}

std::vector<fs::path> TrialFiles(const std::string& base) {
    const fs::path b(base);
    // A bare base is looked up in the current folder; a folder that cannot be read sets ec and
    // leaves the loop empty.
    const fs::path folder = b.has_parent_path() ? b.parent_path() : fs::path(".");
    const std::string stem = b.filename().string();
    std::error_code ec;
    std::vector<fs::path> out;
    if (stem.empty()) return out;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // A name must extend the stem by exactly a listed extension: for stem "t", "t.bin"
        // qualifies, but "t2.bin" leaves "2.bin" and does not.
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
        const std::string_view ext = std::string_view(name).substr(stem.size());
        const bool trialFile = IsDatasetExtension(ext) || ext == ".bin" || ext == ".key" || ext == ".epw" || ext == ".epp" || ext == ".avi" || ext == ".txt";
        if (trialFile && e.is_regular_file(ec)) out.push_back(e.path());
    }
    return out;
}

FileResult RemoveTrialFiles(const std::string& base) {
    std::error_code ec;
    for (const auto& p : TrialFiles(base))
        if (!fs::remove(p, ec) && ec) return FileResult::failure("Cannot remove \"" + p.string() + "\": " + ec.message());
    return {};
}

FileDialogSpec ConverterTable::SaveDialog(DataKind source, const std::string& base, const std::string& temporaryBase,
                                          const std::string& lastExt) const {
    FileDialogSpec spec;
    spec.title = base == temporaryBase ? "Save recorded data as..." : "Save dataset \"" + base + "\" as...";
    const auto targets = TargetsOf(source);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string upper = targets[i]->ext;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (i > 0) spec.filter += "|";
        // Each target adds "label (*.ext)|*.EXT", so raw gives "Mosk files (*.set)|*.SET|Raw
        // binary files (*.bin)|*.BIN|..." in the order the entries were added.
        spec.filter += targets[i]->label + " (*." + targets[i]->ext + ")|*." + upper;
        // When lastExt is not among the targets, filterIndex stays as FileDialogSpec sets it.
        if (targets[i]->ext == lastExt) spec.filterIndex = static_cast<int>(i);
    }
    spec.defaultExt = lastExt;
    if (base != temporaryBase) spec.folder = fs::path(base).parent_path().string();
    return spec;
}

std::string ConverterTable::Destination(DataKind source, const std::string& chosen, int filterIndex) const {
    if (fs::path(chosen).has_extension()) return chosen;
    const auto targets = TargetsOf(source);
    if (targets.empty()) return chosen;
    // The index is clamped into the target list: 7 with raw's four targets picks the last one,
    // "plx".
    const auto i = static_cast<std::size_t>(std::clamp(filterIndex, 0, static_cast<int>(targets.size()) - 1));
    return chosen + "." + targets[i]->ext;
}

ConverterTable StandardConverters() {
    ConverterTable t;
    // The order of these Add calls is the save dialog's filter order.
    t.Add({DataKind::Raw, "set", "Mosk files", &SaveRawAsDataset, DataKind::Dataset});
    t.Add({DataKind::Raw, "bin", "Raw binary files", &KeepRawRecording, DataKind::Raw});
    t.Add({DataKind::Raw, "bpf", "BPF files", &ConvertRawToBpf, std::nullopt});
    t.Add({DataKind::Raw, "plx", "Plexon files", &ConvertRawToPlx, std::nullopt});
    t.Add({DataKind::Dataset, "set", "Mosk files", &CopyDataset, DataKind::Dataset});
    t.Add({DataKind::Dataset, "plx", "Plexon files", &ConvertDatasetToPlx, std::nullopt});
    t.Add({DataKind::Bpf, "bpf", "BPF files", &CopyBpfTrial, std::nullopt});
    t.Add({DataKind::EvokedPotentials, "epw", "EP waveform files", &CopyEpTrial, DataKind::EvokedPotentials});
    t.SetDefault(DataKind::Bpf, "bpf");
    t.SetDefault(DataKind::Raw, "bin");
    t.SetDefault(DataKind::Dataset, "set");
    return t;
}

}  // namespace zorv

namespace zorv {

void RememberSaveExtension(SetupContext& ctx, const ConverterTable& table, DataKind source,
                           const std::string& destination) {
    const ConverterEntry* used = table.Resolve(source, fs::path(destination).extension().string());
    // The resolved entry's extension is stored, so a raw save as ".txt" remembers "bin"; the setup
    // is written only when the value changes.
    if (!used || used->ext == ctx.setup.lastfileext) return;
    ctx.setup.lastfileext = used->ext;
    SaveLastSetup(ctx);
}

std::optional<std::string> AskSaveDestination(Prompt& prompt, const ConverterTable& table, DataKind source,
                                              const std::string& base, const std::string& temporaryBase,
                                              const std::string& lastExt) {
    FileDialogSpec spec = table.SaveDialog(source, base, temporaryBase, lastExt);
    for (;;) {
        auto chosen = prompt.saveFile(spec);
        if (!chosen) return std::nullopt;
        const std::string destination = table.Destination(source, *chosen, spec.filterIndex);
        std::error_code ec;
        // Any answer but Yes reopens the dialog with the same spec instead of cancelling.
        if (fs::exists(destination, ec) &&
            prompt.message("Save recorded data", "File already exists. Overwrite?", MsgIcon::Warning,
                           MsgButtons::YesNo) != MsgResult::Yes)
            continue;
        return destination;
    }
}

}  // namespace zorv
