#pragma once
// The two halves of the standard library and the argument helpers they share.

#include "basic/engine.h"
#include "basic/library.h"

#include <cstdint>
#include <string>

namespace zorv::basic {

void addTextFunctions(Library& lib);      // strings and conversions
void addMathDateFunctions(Library& lib);  // math, dates and arrays

[[noreturn]] void invalidArgument();
std::string textArg(const CallArgs& a, std::size_t i);
std::int64_t intArg(const CallArgs& a, std::size_t i);
double doubleArg(const CallArgs& a, std::size_t i);
// A date argument: a Date, a number of days or a date text.
double dateArg(const CallArgs& a, std::size_t i);
// Parses "YYYY-MM-DD", "HH:MM[:SS]" or both separated by a blank; false when the text is none.
bool parseDateText(const std::string& s, double& days);
std::string checkedString(const CallArgs& a, std::string s);

}  // namespace zorv::basic
