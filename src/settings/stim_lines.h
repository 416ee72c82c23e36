#pragma once
// The setup file's lines of the pattern library and the stored protocols ("stim_patt_N"
// and "stim_prot_N"): a quoted name and the numbers, one entry per line. Pure functions.

#include "settings/stim_types.h"

#include <string>
#include <string_view>

namespace zorv {

std::string FormatPatternEntry(const LibraryPattern& p);  // the value after "stim_patt_N "
std::string FormatProtocolEntry(const StimProtocol& p);   // the value after "stim_prot_N "
// False, leaving `out` alone, for an entry that is not whole and in range.
bool ParsePatternEntry(std::string_view value, LibraryPattern& out);
bool ParseProtocolEntry(std::string_view value, StimProtocol& out);
// A name as the lines keep it: one line, no double quote, at most 80 bytes.
std::string CleanEntryName(std::string_view name);

}  // namespace zorv
