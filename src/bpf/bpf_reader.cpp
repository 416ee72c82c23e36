/*
 * Parses a BPF file held in memory. The header is split into CR LF lines, and identifier and
 * record-format lines that share a label give each record identifier its size. The bytes after the
 * header are then walked record by record, counting each identifier and passing a view of every
 * record to the caller. ReadBpfFile loads a file whole and hands it to ReadBpf, and BpfHeaderValue
 * looks values up in the kept header lines.
 */
#include "bpf/bpf_reader.h"

#include "platform/text.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace zorv {

namespace {

// Lines are only started within the first 1 MiB, so a header with no end line there is reported as
// lacking %%END_HEADER.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
constexpr std::size_t kMaxRecordBytes = 1 << 24;
constexpr std::string_view kEnd = "%%END_HEADER";

// "%EegIdentifier.1 ('E')" -> label "Eeg", id 'E'.
bool identifierLine(std::string_view line, std::string& label, char& id) {
    const std::size_t at = line.find("Identifier.1");
    // at >= 2 requires a nonempty label between '%' and the keyword; the parenthesis test needs
    // exactly one character between the quotes.
    if (line.size() < 2 || line[0] != '%' || at == std::string_view::npos || at < 2) return false;
    const std::size_t open = line.find("('", at);
    if (open == std::string_view::npos || line.size() < open + 5 || line[open + 3] != '\'' || line[open + 4] != ')')
        return false;
    label = std::string(line.substr(1, at - 1));
    id = line[open + 2];
    return true;
}

// "%EegRecordFormat.2005 ..." -> label "Eeg", size 2005.
bool formatLine(std::string_view line, std::string& label, std::size_t& size) {
    const std::size_t at = line.find("RecordFormat.");
    if (line.size() < 2 || line[0] != '%' || at == std::string_view::npos || at < 2) return false;
    label = std::string(line.substr(1, at - 1));
    // 13 skips "RecordFormat.". kMaxRecordBytes is the parse limit, and the size must be at least
    // 1, because a zero size would keep the record walk at one byte forever.
    const auto n = ParseDigits(line.substr(at + 13), static_cast<std::int64_t>(kMaxRecordBytes));
    if (!n || *n < 1) return false;
    size = static_cast<std::size_t>(*n);
    return true;
}

}  // namespace

BpfFileContents ReadBpf(std::string_view file, const std::function<void(const BpfRecordView&)>& each) {
    BpfFileContents out;
    std::map<std::string, char> ids;
    std::map<std::string, std::size_t> sizes;
    std::size_t pos = 0;
    bool ended = false;
    while (pos < file.size() && pos < kMaxHeaderBytes) {
        const std::size_t eol = file.find("\r\n", pos);
        if (eol == std::string_view::npos) break;
        const std::string_view line = file.substr(pos, eol - pos);
        pos = eol + 2;
        out.headerLines.emplace_back(line);
        std::string label;
        char id = 0;
        std::size_t size = 0;
        // A later line for the same label replaces an earlier one.
        if (identifierLine(line, label, id)) ids[label] = id;
        else if (formatLine(line, label, size)) sizes[label] = size;
        if (line == kEnd) {
            ended = true;
            break;
        }
    }
    if (out.headerLines.empty() || out.headerLines.front().rfind("%%BEGIN_HEADER", 0) != 0) {
        out.error = "Not a BPF file: no \"%%BEGIN_HEADER\" line.";
        return out;
    }
    if (!ended) {
        out.error = "The header has no \"%%END_HEADER\" line.";
        return out;
    }
    // An identifier gets a size only when its label also has a format line; if two labels name one
    // identifier, the label last in map order wins.
    for (const auto& [label, id] : ids) {
        auto s = sizes.find(label);
        if (s != sizes.end()) out.recordBytes[id] = s->second;
    }
    out.headerBytes = pos;
    while (pos < file.size()) {
        const char id = file[pos];
        const auto s = out.recordBytes.find(id);
        if (s == out.recordBytes.end()) {
            out.error = "Unknown record identifier " + std::to_string(static_cast<unsigned char>(id)) +
                        " at byte " + std::to_string(pos) + ".";
            return out;
        }
        // Comparing against the remaining bytes keeps pos + size from overflowing.
        if (file.size() - pos < s->second) {
            out.error = "The last record is cut short (" + std::to_string(file.size() - pos) + " of " +
                        std::to_string(s->second) + " bytes).";
            return out;
        }
        ++out.counts[id];
        if (each) each({id, reinterpret_cast<const std::uint8_t*>(file.data() + pos), s->second});
        pos += s->second;
    }
    return out;
}

BpfFileContents ReadBpfFile(const std::string& path, const std::function<void(const BpfRecordView&)>& each) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        BpfFileContents out;
        out.error = "Couldn't open file \"" + path + "\".";
        return out;
    }
    // Record views point into this string, so they are only valid while ReadBpf runs.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadBpf(bytes, each);
}

std::string BpfHeaderValue(const BpfFileContents& f, std::string_view label) {
    for (const auto& line : f.headerLines) {
        // The label must be followed by a space, so it never matches a longer label it prefixes;
        // the first matching line decides, even when its parentheses are malformed.
        if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0 || line[label.size()] != ' ')
            continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return {};
        std::string v = line.substr(open + 1, close - open - 1);
        const auto b = v.find_first_not_of(' '), e = v.find_last_not_of(' ');
        return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    }
    return {};
}

}  // namespace zorv
