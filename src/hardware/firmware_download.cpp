// DownloadFirmware of TComponentUSB: the HEX image goes to the controller in 64-byte
// control requests while its CPU is held in reset; segments in external memory first
// need a small loader that serves request 0xA3.

#include "hardware/external_loader.h"
#include "hardware/intel_hex.h"
#include "hardware/unit_requests.h"
#include "hardware/usb_component.h"

namespace zorv {

namespace {

// Largest payload of one vendor write; writeSegment splits every segment into pieces of this size.
constexpr std::uint32_t kChunkBytes = 64;

// Sends n bytes as consecutive writes whose value field carries the target address; n = 150 at
// 0x0100 goes out as 64 bytes to 0x0100, 64 to 0x0140 and 22 to 0x0180.
void writeSegment(TComponentUSB& usb, std::uint8_t request, std::uint16_t address, const std::uint8_t* bytes,
                  std::uint32_t n) {
    for (std::uint32_t off = 0; off < n; off += kChunkBytes) {
        const std::uint32_t len = n - off < kChunkBytes ? n - off : kChunkBytes;
        usb.VendorWrite(request, static_cast<std::uint16_t>(address + off), 0, bytes + off, len);
    }
}

// Writes one byte at kCpuControlAddress: 1 holds the controller's CPU in reset, 0 lets it run.
void setCpuReset(TComponentUSB& usb, bool hold) {
    const std::uint8_t b = hold ? 1 : 0;
    usb.VendorWrite(kReqWriteInternal, kCpuControlAddress, 0, &b, 1);
}

}  // namespace

bool TComponentUSB::DownloadFirmware(const std::string& pHexFileName) {
    DownloadStatus.clear();
    FirmwareImage image;
    if (!ReadIntelHexFile(pHexFileName, image, DownloadStatus)) return false;

    // One transaction covers the whole download, so the reset, loader and segment writes go out as
    // one sequence.
    Transaction guard(*this);
    bool external = false;
    for (const FirmwareSegment& s : image.segments) external = external || s.address >= FirmwareImage::kExternalStart;
    if (external) {
        const std::vector<std::uint8_t>& loader = ExternalMemoryLoader();
        // The loader goes into internal memory while the CPU is held, then the CPU runs it so that
        // the external writes that follow can be served.
        setCpuReset(*this, true);
        writeSegment(*this, kReqWriteInternal, 0x0000, loader.data(), static_cast<std::uint32_t>(loader.size()));
        setCpuReset(*this, false);
        for (const FirmwareSegment& s : image.segments)
            if (s.address >= FirmwareImage::kExternalStart)
                writeSegment(*this, kReqWriteExternal, s.address, image.data.data() + s.address, s.length);
    }
    // Internal segments are written only after the external ones, again with the CPU held in
    // reset, and the CPU is released last.
    setCpuReset(*this, true);
    for (const FirmwareSegment& s : image.segments)
        if (s.address < FirmwareImage::kExternalStart)
            writeSegment(*this, kReqWriteInternal, s.address, image.data.data() + s.address, s.length);
    setCpuReset(*this, false);
    return true;
}

}  // namespace zorv
