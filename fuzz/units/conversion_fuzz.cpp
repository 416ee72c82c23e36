// Arbitrary bytes as a raw recording: a setup file (its first bytes, length-prefixed),
// the packets (the rest) and the companion's position text, converted to a dataset and
// put through the video position import, with detection, EEG, positions and events on.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "units/conversion.h"
#include "units/video_positions.h"

namespace {

struct Scratch {
    std::string base, dest;
    zorv::SystemSetup current;
    Scratch() {
        char dir[] = "/tmp/zorv-fuzz-XXXXXX";
        base = std::string(::mkdtemp(dir)) + "/raw";
        dest = base + "_CONV.set";
        zorv::SettingsSession s(zorv::Locations::At("/", "/"), zorv::SettingsStore::Detached());
        zorv::ResetSystemSetup(s.ctx);
        current = s.setup;
        for (std::size_t t = 1; t <= 16; ++t) current.collectMask[t] = 1;
        current.stereoMask[2] = 1;
        current.saveEEG_ch[1] = current.saveEEG_ch[2] = 1;
        current.EEG_ch[1] = 3;
        current.EEG_ch[2] = 200;  // out of range: a silent slot
        current.saveEGF = 1;
        current.recordExtin = current.recordTracker = 1;
        current.artefactRejectSave = 1;
        current.threshold = 200;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch s;
    if (size < 3) return 0;
    const std::size_t setupLen = std::min<std::size_t>(size - 3, data[0] | (data[1] << 8));
    const std::uint8_t flags = data[2];
    const std::string setup(reinterpret_cast<const char*>(data + 3), setupLen);
    const std::string packets(reinterpret_cast<const char*>(data + 3 + setupLen), size - 3 - setupLen);
    zorv::AtomicWriteFile(s.base + ".set", setup);
    zorv::AtomicWriteFile(s.base + ".bin", packets);
    zorv::AtomicWriteFile(s.base + ".txt", setup);

    zorv::ConversionRequest rq;
    rq.sourceBase = s.base;
    rq.destination = s.dest;
    rq.current = s.current;
    rq.current.trig_slope = (flags & 1) ? -1 : 1;
    rq.current.Spike2msMode = (flags >> 1) & 1;
    rq.current.spikeLockout = (flags & 4) ? 4 : static_cast<std::uint16_t>(40 + 50 * rq.current.Spike2msMode);
    rq.current.DIOTimeBase = (flags >> 3) & 1;
    rq.stimulatorRunning = (flags & 16) != 0;
    const auto out = zorv::ConvertRawToDataset(rq);
    if (out.ok()) {
        zorv::ConversionSetup c;
        c.values = rq.current;
        c.values.zorvtrackPos = (flags >> 5) & 1;
        zorv::ImportVideoPositions(s.base, zorv::BaseOf(s.dest), c);
    }
    return 0;
}
