// Any settings a hand-edited setup file can hold and any packet bytes a raw file can hold
// through the BPF processor: every record it writes has the size the header declares, and
// the header stays readable.
#include "bpf/bpf_format.h"
#include "bpf/bpf_processor.h"
#include "bpf/bpf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Checks each record the processor writes: its first byte picks the kind, and the length must
// equal the size the reader found for that kind in the header, so an unknown kind or any other
// length aborts.
class CheckingSink final : public zorv::BpfRecordSink {
public:
    std::map<char, std::size_t> sizes;
    void Write(const std::uint8_t* bytes, std::size_t n) override {
        const auto s = sizes.find(static_cast<char>(bytes[0]));
        if (s == sizes.end() || s->second != n) std::abort();
    }
};

// Reads a little-endian 16-bit value and advances; with fewer than two bytes left it returns 0 and
// moves nothing, so a short input leaves the later settings zero. For example, 0x34 0x12 gives
// 0x1234.
std::uint16_t take16(const std::uint8_t*& p, std::size_t& left) {
    if (left < 2) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    p += 2;
    left -= 2;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    const std::uint8_t* p = data;
    std::size_t left = size;
    SystemSetup s;
    s.BPFspikelen = take16(p, left);
    s.pretrigSamps = take16(p, left);
    s.BPFspikeLockout = take16(p, left);
    const std::uint16_t mask = take16(p, left);
    // Bit t of the mask sets collectMask slot t + 1, filling slots 1 to 16.
    for (std::size_t t = 0; t < 16; ++t) s.collectMask[t + 1] = static_cast<std::uint8_t>(mask >> t & 1);
    for (std::size_t k = 1; k <= 3; ++k) {
        const std::uint16_t v = take16(p, left);
        s.saveEEG_ch[k * 7] = static_cast<std::uint16_t>(v & 1);
        s.EEG_ch[k * 7] = static_cast<std::uint16_t>(v >> 1);
        s.BPFrecord[k] = static_cast<std::uint16_t>(v >> 15);
        s.BPFbit[k] = static_cast<std::uint16_t>(v >> 8);
    }
    const std::uint16_t flags = take16(p, left);
    s.BPFrecordSyncin1 = flags & 1;
    s.BPFinsightmode = flags >> 1 & 1;
    s.recordExtin = flags >> 2 & 1;
    s.EEGdisplay = static_cast<std::uint16_t>(flags >> 3 & 0x7F);
    s.gain_ch[0] = take16(p, left);
    s.BPFcaladjustmode = flags >> 10 & 1;
    // Sign-extended from 16 bits and tripled when flag bit 11 is set: 0xFFFF gives -1, or -3 with
    // that bit.
    const auto threshold = static_cast<std::int32_t>(static_cast<std::int16_t>(take16(p, left))) * ((flags >> 11 & 1) ? 3 : 1);
    const int slope = (flags >> 12 & 1) ? -1 : 1;

    const BpfLayout layout = BpfLayoutFrom(s, threshold, slope);
    const std::string header = BuildBpfHeader(s, layout, CivilTime{});
    // The header built from these settings must read back, and its per-kind record sizes become
    // what the sink expects.
    const BpfFileContents read = ReadBpf(header);
    if (!read.ok()) std::abort();
    CheckingSink sink;
    sink.sizes = read.recordBytes;
    BpfProcessorOptions options;
    options.keysFromPackets = (flags >> 13 & 1) != 0;
    BpfProcessor processor(layout, ChannelPositionTable{}, sink, options);
    // The packets, several times over so captures, EEG blocks and lockouts run their course.
    const std::size_t packets = left / kRawPacketBytes;
    for (int round = 0; round < 20 && packets > 0; ++round) processor.Process(p, packets);
    processor.WriteKeys({{1, 'a'}, {0xFFFFFFFFu, 0x1FF}});
    return 0;
}
