#pragma once
// How the unit's loaders expect a download to be cut into control requests. The
// controller's loader takes each run of memory as 64-byte writes at consecutive
// addresses, a shorter one only as the last of its run; the DSPs' boot kernels take the
// kernel whole, each block header whole, a payload in 4,096-byte pieces (the last one
// shorter) and the rest of the file whole. Both reassemble the bytes either way; a host
// that cuts them differently has not followed the download protocol.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::sim {

// The writes to one memory (internal or external) while a download runs.
class ChunkRule {
public:
    // Why this write breaks the rule, or nothing.
    std::optional<std::string> write(std::uint16_t address, std::uint32_t length);
    // A new phase of the download (the CPU held or released) starts every run afresh.
    void restart() { *this = ChunkRule(); }

private:
    std::uint32_t next_ = 0;  // the address a continuing write starts at
    std::uint32_t runBytes_ = 0;
    bool open_ = false;
    bool lastShort_ = false;
};

// Why the requests (their lengths, in order) that carried a DSP program break the boot
// kernel's cut, or nothing. A stream whose blocks do not parse is left to the program
// check.
std::optional<std::string> CheckLoaderCut(std::string_view stream, const std::vector<std::size_t>& requests);

}  // namespace zorv::sim
