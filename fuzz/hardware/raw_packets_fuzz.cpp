// Arbitrary bytes as a raw recording: read back through the file reader in uneven chunks
// and decoded in both channel modes with every per-block rule.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "packets/frame_stream.h"
#include "packets/packet_decoding.h"
#include "packets/raw_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    // One file per process, overwritten by each input, so the reader sees exactly this input's
    // bytes.
    static const std::string path = "/tmp/zorv_fuzz_raw_" + std::to_string(::getpid()) + ".bin";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Packets per read, 1 to 9 from the first byte; for example 0x0A gives 1 + 10 % 9 = 2.
    const std::size_t block = size > 0 ? 1 + data[0] % 9 : 1;
    const ChannelPositionTable table;
    for (ChannelMode mode : {ChannelMode::Channels64, ChannelMode::Channels128}) {
        RawFileReader reader;
        // If the file could not be written or opened, nothing is decoded for this input.
        if (!reader.open(path)) return 0;
        const ChannelLayout layout(table, mode);
        FrameStream stream(mode);
        LossDetector loss(static_cast<std::uint32_t>(block));
        PositionTracker positions(TrackingWindow{}, true);
        EventExtractor events;
        std::vector<std::uint8_t> buf(block * kRawPacketBytes);
        long sum = 0;
        // Reads up to block whole packets into buf; the loss check uses only the first packet's
        // counter, while positions, events and the frame stream see all n.
        for (std::size_t n; (n = reader.read(buf.data(), block)) > 0;) {
            loss.checkBlock(RawPacket(buf.data()).packetCounter());
            positions.updateFromBlock(buf.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                PacketEvent ev[EventExtractor::kMaxEventsPerPacket];
                events.extract(RawPacket(&buf[i * kRawPacketBytes]), ev);
            }
            // Every channel of each delivered frame is sampled through the layout for the current
            // mode.
            stream.feed(buf.data(), n, [&](const std::uint8_t* words, std::ptrdiff_t, int) {
                for (int c = 0; c < layout.channelCount(); ++c) sum += layout.sample(words, c);
            });
        }
        if (sum == 42) std::fputc(' ', stderr);  // keep the reads
    }
    return 0;
}
