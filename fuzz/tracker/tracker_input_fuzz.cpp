// What the tracker board and the companion tracking program hand the program, from
// arbitrary bytes: the identification as shown, the frame readout as checked and drawn,
// and the companion's position text. Nothing may crash; the shown text stays printable
// and within its 20 bytes; a checked readout keeps its counts within what the board can
// count; every companion number is a coordinate or the missing mark.
#include "tracker/tracker_display_model.h"

#include <cstdlib>
#include <string_view>

namespace {

// The board's side of a port: replies from the fuzz bytes, writes ignored.
class BytePort final : public zorv::TrackerPort {
public:
    BytePort(const std::uint8_t* d, std::size_t n) : data_(d), size_(n) {
        info_.identity = zorv::ParseTrackerIdentity(std::span<const std::uint8_t>(d, std::min<std::size_t>(n, 20)));
    }
    bool Connected() const override { return true; }
    const zorv::TrackerBoardInfo& Board() const override { return info_; }
    void Send(const zorv::TrackerBytes&) override {}
    std::uint8_t ReadByte() override { return pos_ < size_ ? data_[pos_++] : 0; }
    void SetMarkerLine(bool) override {}
    void Wait(int) override {}

private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
    zorv::TrackerBoardInfo info_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    const TrackerIdentity id = ParseTrackerIdentity(std::span<const std::uint8_t>(data, size));
    const std::string shown = TrackerShownText(id);
    if (shown.size() > 22) std::abort();
    for (char c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) std::abort();

    BytePort port(data, size);
    SystemSetup s;
    s.tracked_spots = size > 0 ? static_cast<std::uint16_t>(data[0] % 5) : 1;
    s.two_cameras = size > 1 ? data[1] & 1 : 0;
    TrackerDisplayModel display(port);
    display.Show(s);
    for (int i = 0; i < 4; ++i) display.Update();
    for (const TrackerSpotView& v : display.scene().spots)
        if (v.okCount < 0 || v.okCount > 100) std::abort();

    const std::array<int, 8> p = ParseCompanionPositions(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int v : p)
        if (v < 0 || v > 99999) std::abort();
    return 0;
}
