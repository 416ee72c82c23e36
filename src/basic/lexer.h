#pragma once
// Splits script text into tokens with 1-based line and column. Names are matched
// without case: a token keeps its text as written and a lower-case key.

#include "basic/value.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorv::basic {

// A compile error: message and the 1-based position it points at.
struct CompileError {
    std::string message;
    int line = 0;
    int column = 0;
};

enum class Tok : std::uint8_t {
    End, Newline, Colon, Comma, LParen, RParen, LBracket, RBracket, Dot,
    Plus, Minus, Star, Slash, Backslash, Caret, Amp, Eq, Ne, Lt, Gt, Le, Ge,
    Number, String, Name,
    // keywords
    KwAnd, KwOr, KwXor, KwNot, KwMod, KwDiv, KwShl, KwShr, KwIf, KwThen, KwElse, KwElseIf, KwEnd, KwEndIf,
    KwFor, KwTo, KwStep, KwNext, KwDo, KwLoop, KwWhile, KwUntil, KwWend, KwSelect, KwCase, KwIs, KwSub,
    KwFunction, KwByRef, KwByVal, KwCall, KwExit, KwDim, KwReDim, KwPreserve, KwConst, KwAs, KwTry, KwExcept,
    KwCatch, KwFinally, KwTrue, KwFalse,
};

struct Token {
    Tok kind = Tok::End;
    int line = 0;
    int column = 0;
    std::string text;  // as written (for String: the value without quotes)
    std::string key;   // Name: lower case without a trailing "$"
    Value number;      // Number: Integer or Double
};

// Throws CompileError on a bad character, number or unterminated string.
std::vector<Token> tokenize(std::string_view source);

}  // namespace zorv::basic
