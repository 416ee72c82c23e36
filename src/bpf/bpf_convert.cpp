/*
 * Turns a stored raw recording into a BPF file, or copies an existing BPF trial under a new name.
 * ConvertRawToBpf reads the recording's setup text, refuses 128-channel and reduced-rate
 * recordings, then opens the raw reader and the destination. It writes the text header first, and
 * a BpfProcessor then appends the records to that same file while a pipeline reads packets ahead
 * of it. Progress is reported in whole percent and only when the figure rises. A read or close
 * error removes the partial file; otherwise the outcome carries the packet and spike counts.
 */
#include "bpf/bpf_convert.h"

#include "bpf/bpf_processor.h"
#include "packets/raw_file.h"
#include "platform/calendar.h"
#include "settings/setup_file.h"
#include "units/conversion_pipeline.h"

#include <filesystem>

namespace zorv {

std::string CreatingBpfText(const std::string& destination) {
    // Only the file name is shown, so "D:/rec/trial.bpf" gives: Creating "trial.bpf"...
    return "Creating \"" + std::filesystem::path(destination).filename().string() + "\"...";
}

ConversionOutcome ConvertRawToBpf(const ConversionRequest& rq, const ConversionProgress& progress) {
    const std::string& S = rq.sourceBase;
    const auto text = ReadSetupText(S + ".set");
    if (!text) return ConversionOutcome::Failed("Couldn't open file: " + S + ".set");
    // The parsed setup's start time later stamps the header's date and time lines.
    const ConversionSetup setup =
        ConversionSetupFromText(*text, rq.current, rq.swVersion, CivilFromSeconds(LocalNowSeconds()));
    // The file's time stamps, its 2 kHz blocks and its declared 48 kHz all assume the full
    // rate; a 128-channel sample also spans frames the three-frame packet does not hold.
    if (setup.format.mode == ChannelMode::Channels128) return ConversionOutcome::Refused(kBpfChannelModeRefusal);
    if (setup.format.reducedRate) return ConversionOutcome::Refused(kBpfRateRefusal);

    RawFileReader reader;
    if (auto r = reader.open(S + ".bin"); !r) return ConversionOutcome::Failed(r.error);

    // Threshold and slope come from the current settings, not from the recording's setup file.
    const BpfLayout layout = BpfLayoutFrom(setup.values, rq.current.threshold, rq.current.trig_slope);
    BpfFileWriter file;
    if (!file.Open(rq.destination)) return ConversionOutcome::Failed(file.error());
    const std::string header = BuildBpfHeader(setup.values, layout, setup.start);
    // The header must come first, because the processor appends its records to the same writer
    // after it.
    file.Write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());

    BpfProcessorOptions options;
    options.keysFromPackets = true;
    BpfProcessor processor(layout, rq.positions, file, options);
    const std::uint64_t total = reader.packetCount();
    // Holds the last percent reported, so each value goes out once and in rising order.
    int shown = 0;
    if (progress) progress(0);
    // Reading runs ahead on the pipeline's worker while the packets are processed here.
    const std::uint64_t done = RunPacketPipeline(
        reader, total, PacketPipelineShape{}, [](std::uint8_t*, std::size_t) {},
        [&](std::uint8_t* packets, std::size_t count) {
            processor.Process(packets, count);
            // Counts what the processor has taken, so 150 of 600 packets gives 25; an empty
            // recording counts as 100.
            const int percent = total ? static_cast<int>(processor.Packets() * 100 / total) : 100;
            if (percent > shown && progress) progress(shown = percent);
        });
    // The file is always closed, but a read error outranks a close error in the report.
    std::string error = reader.error();
    if (!file.Close() && error.empty()) error = file.error();
    if (!error.empty()) {
        // A file cut short by a failure is no BPF file: it goes, and the failure is reported.
        std::error_code ec;
        // The error_code overloads keep a failed check or removal from throwing, and only a
        // regular file is removed.
        if (std::filesystem::is_regular_file(rq.destination, ec)) std::filesystem::remove(rq.destination, ec);
        return ConversionOutcome::Failed(error);
    }
    ConversionOutcome out;
    out.packets = done;
    out.counts.totalSpikes = processor.Spikes();
    return out;
}

ConversionOutcome CopyBpfTrial(const ConversionRequest& rq, const ConversionProgress& progress) {
    const std::string destination = WithExtension(rq.destination, "bpf");
    // Only the path text is compared, after normalising, so "a/./t.bpf" matches "a/t.bpf"; copying
    // a file onto itself is skipped and counts as success.
    if (std::filesystem::path(destination).lexically_normal() ==
        std::filesystem::path(rq.sourceBase + ".bpf").lexically_normal())
        return {};
    int shown = 0;
    if (progress) progress(0);
    const CopyProgress copied = [&](std::uint64_t done, std::uint64_t total) {
        // For example, 3 MB copied of 12 MB gives 25; a zero total gives 100.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (progress && percent > shown) progress(shown = percent);
    };
    if (auto r = ShellCopyFile(rq.sourceBase + ".bpf", destination, copied); !r) return ConversionOutcome::Failed(r.error);
    // Makes sure the caller sees 100 even when the copy's last callback reported less.
    if (progress && shown < 100) progress(100);
    return {};
}

}  // namespace zorv
