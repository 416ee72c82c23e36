#pragma once
// Compile-time name resolution: every name of the tree becomes a variable slot, a
// constant, a user procedure or a library item, in the order locals, globals, user
// procedures, libraries (the last added first). Argument counts are checked here.

#include "basic/ast.h"
#include "basic/lexer.h"

#include <set>
#include <string>
#include <vector>

namespace zorv::basic {

// libraries: searched from the back. Fills `referenced` with the lower-case names of the
// library items the script uses. Throws CompileError.
void resolveProgram(Program& program, const std::vector<const Library*>& libraries, std::set<std::string>& referenced);

}  // namespace zorv::basic
