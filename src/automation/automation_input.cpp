/*
 * Checks client-supplied text before any controller rule sees it. One function refuses file
 * prefixes that are not a plain name and returns the reason, one turns UTF-8 key text into
 * single-byte Latin-1 codes, and one accepts a bus address only when all of its transports are
 * local sockets.
 */
#include "automation/automation_input.h"

namespace zorv {

std::optional<std::string> PrefixRefusal(std::string_view prefix) {
    if (prefix.empty()) return "The file prefix must not be empty";
    if (prefix.size() > 200) return "The file prefix is too long";
    // Any ".." is refused, even inside a name such as "a..b".
    if (prefix == "." || prefix.find("..") != std::string_view::npos) return "The file prefix must not contain \"..\"";
    for (char c : prefix) {
        if (c == '/' || c == '\\') return "The file prefix must be a file name, not a path";
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}')
            return "The file prefix must not contain wildcards";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "The file prefix must not contain control characters";
    }
    return std::nullopt;
}

std::optional<std::string> KeyCodes(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        unsigned cp = 0;
        if (b0 < 0x80) {
            cp = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
            if ((b1 & 0xC0) != 0x80) return std::nullopt;
            // For example, "é" arrives as C3 A9: (0x03 << 6) | 0x29 gives 0xE9 = 233.
            cp = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
            // The lead bytes C0 and C1 can only produce values below 0x80.
            if (cp < 0x80) return std::nullopt;  // overlong
            i += 2;
        } else {
            // Three- and four-byte sequences are all above 255, and anything else is not UTF-8.
            return std::nullopt;
        }
        // Two-byte sequences reach 0x7FF, so any lead byte above C3 is refused here.
        if (cp > 0xFF) return std::nullopt;
        // The limit counts characters, not bytes: the 257th character is refused.
        if (out.size() >= kMaxKeyChars) return std::nullopt;
        out.push_back(static_cast<char>(cp));
    }
    return out;
}

bool BusAddressIsLocal(std::string_view address) {
    if (address.empty()) return true;
    while (!address.empty()) {
        const auto end = address.find(';');
        const std::string_view one = address.substr(0, end);
        // Empty pieces, such as the one after a trailing ';', are skipped;
        // "unix:abstract=a;tcp:host=b" is refused because of its second transport.
        if (!one.empty() && one.substr(0, 5) != "unix:") return false;
        if (end == std::string_view::npos) break;
        address.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace zorv
