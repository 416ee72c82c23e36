// zorv convert: stored recordings into the analysis formats, as the desktop program's
// save and convert commands do.
#include "app/commands.h"
#include "app/version.h"
#include "bpf/bpf_convert.h"
#include "convert/converter_table.h"
#include "export/plexon.h"
#include "platform/text.h"
#include "settings/configuration.h"
#include "units/conversion.h"

#include <cstdio>
#include <filesystem>

namespace zorv::cli {

namespace {

// The setup and --force are taken before the count check, so exactly SRC and DEST must remain. An
// unreadable --setup file throws out of this function.
int convertDataset(Args& args) {
    auto session = OpenCurrentSetup(args);
    const bool force = takeFlag(args, "--force");
    if (args.size() != 2) return usage("usage: zorv convert dataset SRC DEST [--setup FILE] [--force]");
    ConversionRequest rq;
    rq.sourceBase = RecordingBase(args[0]);
    const std::string& dest = args[1];
    RequireFileName(dest, "DEST");
    // "out" becomes "out.set", while "out.SET" is kept as given.
    rq.destination = equalsNoCase(std::filesystem::path(dest).extension().string(), ".set") ? dest : dest + ".set";
    rq.current = session->setup;
    rq.swVersion = VersionForHeader(ZORV_VERSION);
    if (!std::filesystem::exists(rq.sourceBase + ".bin")) return fail("Cannot open \"" + rq.sourceBase + ".bin\".");
    // The source itself is never a destination, not even with --force.
    if (std::filesystem::path(rq.sourceBase).lexically_normal() ==
        std::filesystem::path(BaseOf(rq.destination)).lexically_normal())
        return fail(kOntoItselfText);
    // The claim comes only after the self-check; otherwise --force would remove the source trial's
    // own files.
    if (int r = ClaimTrialBase(BaseOf(rq.destination), force); r != kOk) return r;

    ProgressBar bar(SavingDatasetText(rq.destination));
    // The bar outlives Convert, so the lambda's reference stays valid. finish runs before the
    // summary so the summary starts on its own line.
    const ConversionOutcome out = StandardConverters().Convert(rq, [&](int p) { bar.update(p); });
    bar.finish();
    if (!out.ok()) return fail(out.message);
    std::printf("%s: %llu packets, %u spikes, %u s\n", out.datasetBase.c_str(),
                static_cast<unsigned long long>(out.packets), out.counts.totalSpikes, out.counts.duration);
    return kOk;
}

// A raw recording (SRC.bin with SRC.set) or a dataset (SRC.set with its data files).
int convertPlexon(Args& args) {
    auto session = OpenCurrentSetup(args);
    const bool force = takeFlag(args, "--force");
    if (args.size() != 2) return usage("usage: zorv convert plx SRC DEST.plx [--setup FILE] [--force]");
    ConversionRequest rq;
    rq.sourceBase = RecordingBase(args[0]);
    const std::string& dest = args[1];
    RequireFileName(dest, "DEST");
    rq.destination = equalsNoCase(std::filesystem::path(dest).extension().string(), ".plx") ? dest : dest + ".plx";
    rq.current = session->setup;
    rq.swVersion = VersionForHeader(ZORV_VERSION);
    // Only the .set is required, since the source may be a dataset as well as a raw recording.
    if (!std::filesystem::exists(rq.sourceBase + ".set")) return fail("Cannot open \"" + rq.sourceBase + ".set\".");
    std::error_code ec;
    // An existing .plx is refused without --force. Even with --force it must be a regular file.
    // The error_code form treats a status error as absent.
    if (std::filesystem::exists(rq.destination, ec)) {
        if (!force) return fail("\"" + rq.destination + "\" already exists; give --force to replace it");
        if (auto why = OutputRefusal(rq.destination)) return fail(*why);
    }

    ProgressBar bar(CreatingText(rq.destination));
    const ConversionOutcome out = StandardConverters().Convert(rq, [&](int p) { bar.update(p); });
    bar.finish();
    if (!out.ok()) return fail(out.message);
    std::printf("%s\n", rq.destination.c_str());
    return kOk;
}

// A raw recording (SRC.bin with SRC.set) to a BPF file.
int convertBpf(Args& args) {
    auto session = OpenCurrentSetup(args);
    const bool force = takeFlag(args, "--force");
    if (args.size() != 2) return usage("usage: zorv convert bpf SRC DEST.bpf [--setup FILE] [--force]");
    ConversionRequest rq;
    rq.sourceBase = RecordingBase(args[0]);
    const std::string& dest = args[1];
    RequireFileName(dest, "DEST");
    rq.destination = equalsNoCase(std::filesystem::path(dest).extension().string(), ".bpf") ? dest : dest + ".bpf";
    rq.current = session->setup;
    rq.swVersion = VersionForHeader(ZORV_VERSION);
    // A BPF source must be raw, so both the .bin and its .set must exist.
    if (!std::filesystem::exists(rq.sourceBase + ".bin")) return fail("Cannot open \"" + rq.sourceBase + ".bin\".");
    if (!std::filesystem::exists(rq.sourceBase + ".set")) return fail("Cannot open \"" + rq.sourceBase + ".set\".");
    std::error_code ec;
    if (std::filesystem::exists(rq.destination, ec)) {
        if (!force) return fail("\"" + rq.destination + "\" already exists; give --force to replace it");
        if (auto why = OutputRefusal(rq.destination)) return fail(*why);
    }

    ProgressBar bar(CreatingBpfText(rq.destination));
    const ConversionOutcome out = StandardConverters().Convert(rq, [&](int p) { bar.update(p); });
    bar.finish();
    if (!out.ok()) return fail(out.message);
    std::printf("%s: %llu packets, %u spikes\n", rq.destination.c_str(), static_cast<unsigned long long>(out.packets),
                out.counts.totalSpikes);
    return kOk;
}

}  // namespace

// The target word is removed so each converter sees only its own arguments; args is taken by
// value, so the caller's list is untouched.
int cmdConvert(Args args) {
    if (args.empty()) return usage("convert needs a target: dataset, bpf or plx");
    const std::string target = args[0];
    args.erase(args.begin());
    if (target == "dataset") return convertDataset(args);
    if (target == "plx") return convertPlexon(args);
    if (target == "bpf") return convertBpf(args);
    return usage("unknown conversion target '" + target + "'");
}

}  // namespace zorv::cli
