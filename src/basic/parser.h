#pragma once
// Builds the syntax tree of a whole script. Names stay unresolved; constants are folded.

#include "basic/ast.h"
#include "basic/lexer.h"

namespace zorv::basic {

// Throws CompileError.
Program parseProgram(std::vector<Token> tokens);

}  // namespace zorv::basic
