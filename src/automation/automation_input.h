#pragma once
// The text a bus client sends, checked before any rule sees it: key strings, file prefixes,
// and the bus address the program is started with.
//
// Threads: any.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

inline constexpr std::size_t kMaxKeyChars = 256;

// The reason a prefix is refused, or nothing when it is a plain file name.
std::optional<std::string> PrefixRefusal(std::string_view prefix);
// The key text as its characters (Latin-1 codes), or nothing when it is not valid UTF-8, has
// a character above 255, or is longer than kMaxKeyChars characters.
std::optional<std::string> KeyCodes(std::string_view utf8);
// True when every transport of a D-Bus address is a local socket ("unix:"); an empty address
// means the default local socket. TCP and anything else are refused.
bool BusAddressIsLocal(std::string_view address);

}  // namespace zorv
