/*
 * Turns script text into a flat vector of tokens in one left-to-right pass. Lexer::run looks at
 * the current character and hands off to name, number, hexNumber, string or symbol; each one reads
 * its characters, stamps the token with the line and column where it began, and appends it to
 * out_. Line tracking is shared state: each line break emits a Newline token, increments line_ and
 * moves lineStart_, and column() derives 1-based columns from lineStart_. The output always ends
 * with Newline then End, so the parser finds a statement terminator before the end. Bad input
 * throws CompileError at its position.
 */
#include "basic/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace zorv::basic {

namespace {

// Keys are lower-case spellings and the table is built once, on first call. "rem" is not listed
// because name() treats it as a comment.
const std::unordered_map<std::string, Tok>& keywords() {
    static const std::unordered_map<std::string, Tok> k = {
        {"and", Tok::KwAnd}, {"or", Tok::KwOr}, {"xor", Tok::KwXor}, {"not", Tok::KwNot},
        {"mod", Tok::KwMod}, {"div", Tok::KwDiv}, {"shl", Tok::KwShl}, {"shr", Tok::KwShr},
        {"if", Tok::KwIf}, {"then", Tok::KwThen}, {"else", Tok::KwElse}, {"elseif", Tok::KwElseIf},
        {"end", Tok::KwEnd}, {"endif", Tok::KwEndIf}, {"for", Tok::KwFor}, {"to", Tok::KwTo},
        {"step", Tok::KwStep}, {"next", Tok::KwNext}, {"do", Tok::KwDo}, {"loop", Tok::KwLoop},
        {"while", Tok::KwWhile}, {"until", Tok::KwUntil}, {"wend", Tok::KwWend}, {"select", Tok::KwSelect},
        {"case", Tok::KwCase}, {"is", Tok::KwIs}, {"sub", Tok::KwSub}, {"function", Tok::KwFunction},
        {"byref", Tok::KwByRef}, {"byval", Tok::KwByVal}, {"call", Tok::KwCall}, {"exit", Tok::KwExit},
        {"dim", Tok::KwDim}, {"redim", Tok::KwReDim}, {"preserve", Tok::KwPreserve}, {"const", Tok::KwConst},
        {"as", Tok::KwAs}, {"try", Tok::KwTry}, {"except", Tok::KwExcept}, {"catch", Tok::KwCatch},
        {"finally", Tok::KwFinally}, {"true", Tok::KwTrue}, {"false", Tok::KwFalse},
    };
    return k;
}

// ASCII only: bytes above 127 are neither letters nor digits, so they reach symbol() and fail
// there.
bool isIdStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    std::vector<Token> run() {
        // An apostrophe starts a comment that runs to the line break but leaves the break unread,
        // so its Newline token is still emitted.
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                advance(1);
            } else if (c == '\r' || c == '\n') {
                // A "\r\n" pair yields one Newline token, because the next line skips its '\n'.
                // lineStart_ is set after the pair, so the next line's first character is column
                // 1.
                push(Tok::Newline, 1);
                if (c == '\r' && pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
                ++line_;
                lineStart_ = pos_;
            } else if (c == '\'') {
                while (pos_ < s_.size() && s_[pos_] != '\r' && s_[pos_] != '\n') ++pos_;
            } else if (isIdStart(c)) {
                name();
            } else if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) {
                // ".5" starts a number, but a '.' with no digit after it becomes a Dot token.
                number();
            } else if (c == '&' && pos_ + 2 < s_.size() && (s_[pos_ + 1] == 'h' || s_[pos_ + 1] == 'H') &&
                       isHex(s_[pos_ + 2])) {
                // "&H1F" is hex only when at least one hex digit follows the prefix. Otherwise '&'
                // falls through to symbol() as the concatenation operator.
                hexNumber(2);
            } else if (c == '"') {
                string();
            } else {
                symbol(c);
            }
        }
        // This closing Newline has empty text and no length.
        push(Tok::Newline, 0);
        push(Tok::End, 0);
        return std::move(out_);
    }

private:
    // Derived from the offset since the current line began: the character at lineStart_ + 4 is
    // column 5.
    int column() const { return static_cast<int>(pos_ - lineStart_) + 1; }
    void advance(std::size_t n) { pos_ += n; }

    [[noreturn]] void fail(const std::string& msg, int col) { throw CompileError{msg, line_, col}; }

    // Copies len characters from pos_ as the token text, then advances. The column is taken before
    // advancing, so it marks the token's first character.
    Token& push(Tok k, std::size_t len) {
        Token t;
        t.kind = k;
        t.line = line_;
        t.column = column();
        t.text = std::string(s_.substr(pos_, len));
        pos_ += len;
        out_.push_back(std::move(t));
        return out_.back();
    }

    // Reads letters, digits and underscores. key is the lower-cased spelling without a trailing
    // '$'. A '$' stays in the text and forces a Name even when the key is a keyword: "End$" is a
    // Name with key "end", and "Left$" has key "left". "remark" is an ordinary name because its
    // key is not "rem".
    void name() {
        std::size_t start = pos_;
        int col = column();
        while (pos_ < s_.size() && (isIdStart(s_[pos_]) || isDigit(s_[pos_]))) ++pos_;
        std::string key;
        for (std::size_t i = start; i < pos_; ++i) key += lower(s_[i]);
        bool dollar = pos_ < s_.size() && s_[pos_] == '$';
        if (dollar) ++pos_;
        // "REM note" skips to the line break and leaves the break unread, so the statement still
        // ends with a Newline.
        if (key == "rem" && !dollar) {
            while (pos_ < s_.size() && s_[pos_] != '\r' && s_[pos_] != '\n') ++pos_;
            return;
        }
        Token t;
        t.line = line_;
        t.column = col;
        t.text = std::string(s_.substr(start, pos_ - start));
        auto kw = keywords().find(key);
        t.kind = (kw != keywords().end() && !dollar) ? kw->second : Tok::Name;
        t.key = std::move(key);
        out_.push_back(std::move(t));
    }

    void number() {
        int col = column();
        // "0x1F" goes to hexNumber, which skips the two-character prefix, just as "&H" does.
        if (s_[pos_] == '0' && pos_ + 2 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X') &&
            isHex(s_[pos_ + 2])) {
            hexNumber(2);
            return;
        }
        std::size_t start = pos_;
        bool isFloat = false;
        while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
        // A fraction needs a digit after the dot. In "1." the dot is left unread and the check
        // below rejects it.
        if (pos_ < s_.size() && s_[pos_] == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])) {
            isFloat = true;
            ++pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
        }
        // The exponent is taken only when digits follow, after an optional sign. In "2e" or "2e+"
        // the 'e' is left unread, and the check below rejects it.
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            std::size_t p = pos_ + 1;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
            if (p < s_.size() && isDigit(s_[p])) {
                isFloat = true;
                pos_ = p;
                while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            }
        }
        // A number directly followed by a letter, underscore or dot fails, e.g. "12ab" or "1.2.3".
        if (pos_ < s_.size() && (isIdStart(s_[pos_]) || s_[pos_] == '.')) fail("Invalid number", col);
        std::string text(s_.substr(start, pos_ - start));
        Token t;
        t.kind = Tok::Number;
        t.line = line_;
        t.column = col;
        t.text = text;
        // The token is an Integer only when it has no fraction or exponent and from_chars reads
        // all of it. "99999999999999999999" overflows int64, so it becomes the Double 1e20.
        // "1e400" becomes infinity and is rejected.
        std::int64_t i = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        if (!isFloat && r.ec == std::errc() && r.ptr == text.data() + text.size()) {
            t.number = Value(i);
        } else {
            double d = std::strtod(text.c_str(), nullptr);
            if (!std::isfinite(d)) fail("Invalid number: " + text, col);
            t.number = Value(d);
        }
        out_.push_back(std::move(t));
    }

    // prefix is the two characters "&H"/"&h" or "0x"/"0X". The digits are read as unsigned 64-bit,
    // so more than 16 significant hex digits overflow and fail. The cast to int64 wraps values
    // above the signed range: "&HFFFFFFFFFFFFFFFF" gives -1.
    void hexNumber(std::size_t prefix) {
        int col = column();
        std::size_t start = pos_;
        pos_ += prefix;
        std::size_t digitsStart = pos_;
        while (pos_ < s_.size() && isHex(s_[pos_])) ++pos_;
        // "&H1G" fails here because 'G' can start a name but is not a hex digit.
        if (pos_ < s_.size() && (isIdStart(s_[pos_]) || s_[pos_] == '.')) fail("Invalid number", col);
        std::uint64_t u = 0;
        auto r = std::from_chars(s_.data() + digitsStart, s_.data() + pos_, u, 16);
        if (r.ec != std::errc()) fail("Invalid number: " + std::string(s_.substr(start, pos_ - start)), col);
        Token t;
        t.kind = Tok::Number;
        t.line = line_;
        t.column = col;
        t.text = std::string(s_.substr(start, pos_ - start));
        t.number = Value(static_cast<std::int64_t>(u));
        out_.push_back(std::move(t));
    }

    // Text is the value without the quotes. A doubled quote stands for one quote character: "say
    // ""hi""" gives say "hi". No other escapes are recognised.
    void string() {
        int col = column();
        ++pos_;
        std::string v;
        for (;;) {
            // A string must close on its own line. The error points at the opening quote.
            if (pos_ >= s_.size() || s_[pos_] == '\r' || s_[pos_] == '\n') fail("Unterminated string", col);
            char c = s_[pos_++];
            if (c == '"') {
                if (pos_ < s_.size() && s_[pos_] == '"') {
                    v += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            v += c;
        }
        Token t;
        t.kind = Tok::String;
        t.line = line_;
        t.column = col;
        t.text = std::move(v);
        out_.push_back(std::move(t));
    }

    // n is the following character, or '\0' at the end of the text. "<>", "<=" and ">=" are the
    // only two-character operators, so "=<" lexes as Eq then Lt.
    void symbol(char c) {
        char n = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
        switch (c) {
        case ':': push(Tok::Colon, 1); return;
        case ',': push(Tok::Comma, 1); return;
        case '(': push(Tok::LParen, 1); return;
        case ')': push(Tok::RParen, 1); return;
        case '[': push(Tok::LBracket, 1); return;
        case ']': push(Tok::RBracket, 1); return;
        case '.': push(Tok::Dot, 1); return;
        case '+': push(Tok::Plus, 1); return;
        case '-': push(Tok::Minus, 1); return;
        case '*': push(Tok::Star, 1); return;
        case '/': push(Tok::Slash, 1); return;
        case '\\': push(Tok::Backslash, 1); return;
        case '^': push(Tok::Caret, 1); return;
        case '&': push(Tok::Amp, 1); return;
        case '=': push(Tok::Eq, 1); return;
        case '<':
            if (n == '>') push(Tok::Ne, 2);
            else if (n == '=') push(Tok::Le, 2);
            else push(Tok::Lt, 1);
            return;
        case '>':
            if (n == '=') push(Tok::Ge, 2);
            else push(Tok::Gt, 1);
            return;
        default: break;
        }
        // Printable ASCII characters are shown quoted, and any other byte by its numeric code.
        auto u = static_cast<unsigned char>(c);
        std::string shown = (u >= 32 && u < 127) ? std::string("'") + c + "'" : "code " + std::to_string(u);
        fail("Unexpected character " + shown, column());
    }

    // A view into the caller's text. The tokens copy their text, so they outlive it.
    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    int line_ = 1;
    std::vector<Token> out_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

}  // namespace zorv::basic
