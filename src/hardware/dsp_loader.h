#pragma once
// The DSP program download: a loader file is a 1,536-byte boot kernel, then blocks of a
// 12-byte header and a payload whose length follows from the header's tag and count, a
// closing header with tag 0, and a tail. The file is checked whole before anything is
// sent, so a truncated or inflated file cannot loop, overflow or half-load a DSP.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

class TComponentUSB;

inline constexpr std::size_t kDspKernelBytes = 1536;
inline constexpr std::size_t kDspHeaderBytes = 12;
inline constexpr std::size_t kDspPieceBytes = 4096;
inline constexpr std::size_t kDspMaxFileBytes = 16u << 20;
inline constexpr std::uint16_t kMasterDsp = 17;
inline constexpr std::uint16_t kSlaveDsp = 0;

// Payload bytes that follow a header with this tag and count (0 for tags without one).
std::uint64_t DspPayloadBytes(std::uint8_t tag, std::uint32_t count);

// One data stage of the download: a range of the file.
struct LoaderPiece {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The most one control request can carry.
inline constexpr std::size_t kMaxControlDataBytes = 0xFFFF;

// Splits a loader file into the data stages sent with request 0xB5, in order: the
// kernel, each header, its payload in pieces of at most 4,096 bytes, the closing header,
// then the rest of the file in one request (empty when nothing follows). False when the
// file breaks the format or its rest does not fit one request.
bool SplitDspLoader(std::string_view file, std::vector<LoaderPiece>& pieces);

// Sends one loader file to one DSP (selector 17 master, 0 slave) under one transaction.
// Main thread. Returns false, with status saying why, when the file cannot be read or
// is damaged; nothing is sent then.
bool DownloadDspProgram(TComponentUSB& usb, const std::string& fileName, std::uint16_t selector,
                        std::string& status);

}  // namespace zorv
