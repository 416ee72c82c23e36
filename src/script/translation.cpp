/*
 * Translates one source line at a time. TranslateLine trims the line, cuts its comment, rewrites
 * CHR$ and splits it into statements at top-level colons. Each statement then goes through
 * rewrite, which tries the rules in turn and may set flags in the ScriptTranslation. Rewritten
 * statements are joined again with " : ", and a line that no rule changed is returned untouched.
 * TranslateControlScript does this for each line, ends each one with CR LF and appends "__main__";
 * SplitScriptLines cuts an editor text into the lines it takes.
 */
#include "script/translation.h"

#include <cctype>
#include <optional>

namespace zorv::script {

namespace {

// Bytes up to the space, and DEL, count as blanks when trimming; the cast keeps bytes from 0x80
// up, which are negative as a signed char, out of this test.
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != lower(word[i])) return false;
    return true;
}

// A keyword counts only as a whole word: `wendCount = 1` is an assignment, not WEND.
bool keywordAt(std::string_view s, std::string_view word) {
    return startsWithNoCase(s, 0, word) && (s.size() == word.size() || !wordChar(s[word.size()]));
}

// The statements that take operands need a blank after the keyword (`print(x)` is a call).
bool keywordThenBlank(std::string_view s, std::string_view word) {
    return startsWithNoCase(s, 0, word) && s.size() > word.size() && isBlank(s[word.size()]);
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blankOrControl(s[b])) ++b;
    while (e > b && blankOrControl(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// The comment starts at the first apostrophe outside a string: `PRINT "don't"` keeps its text.
std::string cutComment(std::string_view w) {
    bool quoted = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == '"') quoted = !quoted;
        else if (w[i] == '\'' && !quoted) return std::string(w.substr(0, i));
    }
    return std::string(w);
}

// CHR$ becomes " Chr" (same length) outside strings, so a printed "CHR$" stays as typed.
void rewriteChr(std::string& w) {
    bool quoted = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The replacement is the same length, so i += 3 plus the loop's ++i lands just past it: "x
        // = CHR$(65)" becomes "x =  Chr(65)".
        if (w[i] == '"') quoted = !quoted;
        else if (!quoted && startsWithNoCase(w, i, "chr$")) {
            w.replace(i, 4, " Chr");
            i += 3;
        }
    }
}

// The statements of a line: split at each ":" outside strings and parentheses.
std::vector<std::string> statements(std::string_view w) {
    std::vector<std::string> out;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        // A colon inside a string or inside parentheses does not split the line, so "a = 1 : PRINT
        // "x:y"" gives "a = 1 " and " PRINT "x:y"".
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (c == ':' && depth == 0) {
            out.emplace_back(w.substr(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last colon is always added, so a line without a colon, even an empty
    // line, yields one statement.
    out.emplace_back(w.substr(start));
    return out;
}

// The file number after "#": the whole number or name (`#10` is file 10, not file 1).
std::string fileToken(std::string_view w, std::size_t hash) {
    std::size_t e = hash + 1;
    while (e < w.size() && wordChar(w[e])) ++e;
    // The result is empty when no word character follows the "#"; printRule, openRule and
    // closeRule then decline the statement.
    return std::string(w.substr(hash + 1, e - hash - 1));
}

// Copies from i up to a comma outside strings and parentheses; i ends on that comma or the end.
std::string item(std::string_view w, std::size_t& i) {
    bool quoted = false;
    int depth = 0;
    std::size_t start = i;
    for (; i < w.size(); ++i) {
        const char c = w[i];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (c == ',' && depth == 0) break;
    }
    return std::string(w.substr(start, i - start));
}

// After "#n": moves past the comma that ends the file number.
std::size_t pastComma(std::string_view w, std::size_t i) {
    while (i < w.size() && w[i] != ',') ++i;
    // With no comma, the index lands one past the end, so no items follow.
    return i + 1;
}

std::optional<std::string> printRule(std::string_view w) {
    // 5 skips the keyword "print", and each item becomes its own call: "PRINT a, b" gives
    // "print(a) : print( b) : printdone", "PRINT #1, x" gives "writeD(1, x) : writelnD(1,"")", and
    // a bare PRINT gives "printdone".
    std::size_t i = skipBlanks(w, 5);
    std::string prefix = "print(";
    std::string file;
    if (i < w.size() && w[i] == '#') {
        file = fileToken(w, i);
        if (file.empty()) return std::nullopt;
        prefix = "writeD(" + file + ",";
        i = pastComma(w, i + 1);
    }
    std::string out;
    while (i < w.size()) {
        out += prefix + item(w, i) + ") : ";
        ++i;
    }
    return file.empty() ? out + "printdone" : out + "writelnD(" + file + ",\"\")";
}

std::string subRule(std::string w) {
    // Every "()" becomes two blanks. SUB MAIN, with or without "()", becomes the keyword as typed
    // followed by "__main__", and whatever follows MAIN is dropped.
    for (std::size_t at; (at = w.find("()")) != std::string::npos;) w.replace(at, 2, "  ");
    const std::size_t p = skipBlanks(w, 4);
    if (startsWithNoCase(w, p, "main") && (p + 4 == w.size() || isBlank(w[p + 4])))
        return w.substr(0, p) + "__main__";
    return w;
}

std::string quotedLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote in the text is doubled, so the quote scanning in this file toggles twice on it
        // and the literal stays one string.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> openRule(std::string_view w, const TranslateContext& context) {
    std::size_t p = skipBlanks(w, 5);
    std::size_t e = p;
    if (e < w.size() && w[e] == '"') {
        const std::size_t close = w.find('"', e + 1);
        if (close == std::string_view::npos) return std::nullopt;
        e = close + 1;
    } else {
        while (e < w.size() && !isBlank(w[e])) ++e;
    }
    std::string name(w.substr(p, e - p));
    if (name.empty()) return std::nullopt;
    // Only the exact quoted name "data.log", with case and quotes as shown, is swapped for the
    // trial's log, and only during a series.
    if (name == "\"data.log\"" && context.seriesRunning) name = quotedLiteral(context.datasetBase + ".log");
    p = skipBlanks(w, e);
    if (!startsWithNoCase(w, p, "for") || p + 3 >= w.size() || !isBlank(w[p + 3])) return std::nullopt;
    p = skipBlanks(w, p + 3);
    std::string call;
    std::size_t r = 0;
    // "OPEN "x.txt" FOR OUTPUT AS #2" gives "  assignfileD(2,"x.txt") : rewriteD(2)". INPUT picks
    // resetD and APPEND picks appendD; any other mode leaves the statement as typed.
    if (startsWithNoCase(w, p, "input")) call = "resetD(", r = p + 5;
    else if (startsWithNoCase(w, p, "output")) call = "rewriteD(", r = p + 6;
    else if (startsWithNoCase(w, p, "append")) call = "appendD(", r = p + 6;
    else return std::nullopt;
    if (r >= w.size() || !isBlank(w[r])) return std::nullopt;
    r = skipBlanks(w, r);
    // AS needs no blank after it, so "AS#2" is accepted too.
    if (!startsWithNoCase(w, r, "as") || r + 2 >= w.size()) return std::nullopt;
    r = skipBlanks(w, r + 2);
    if (r >= w.size() || w[r] != '#') return std::nullopt;
    const std::string n = fileToken(w, r);
    if (n.empty()) return std::nullopt;
    return "  assignfileD(" + n + "," + name + ") : " + call + n + ")";
}

std::optional<std::string> closeRule(std::string_view w) {
    // The search starts after "close " and takes only the first file number: "CLOSE #3" gives "
    // closefileD(3)".
    const std::size_t hash = w.find('#', 6);
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string n = fileToken(w, hash);
    if (n.empty()) return std::nullopt;
    return "  closefileD(" + n + ")";
}

std::string inputRule(std::string_view w) {
    std::size_t i = skipBlanks(w, 6);
    std::string prefix = "keyboardinputstart(";
    if (i < w.size() && w[i] == '#') {
        prefix = "fileinputstart(" + fileToken(w, i) + ",";
        i = pastComma(w, i + 1);
    }
    int count = 0;
    std::string params;
    while (i < w.size()) {
        params += "inputparam(" + item(w, i) + ") : ";
        ++i;
        ++count;
    }
    // "INPUT a, b" gives "keyboardinputstart(2) : inputparam(a) : inputparam( b) : ". Because the
    // output already ends in a separator, rewrite tells TranslateLine not to add another one.
    return prefix + std::to_string(count) + ") : " + params;
}

// SIGNALOUT(bit) = value becomes the call SIGNALOUT(bit  , value); the call form and
// anything else stays as typed.
std::optional<std::string> signalOutRule(std::string_view w) {
    // 9 skips "signalout". For "SIGNALOUT(3) = 1" the closing parenthesis becomes a blank and the
    // "=" becomes a comma, giving "SIGNALOUT(3  , 1)". When no "=" follows the parentheses,
    // nothing changes.
    std::size_t i = skipBlanks(w, 9);
    if (i >= w.size() || w[i] != '(') return std::nullopt;
    int depth = 0;
    std::size_t close = std::string_view::npos;
    bool quoted = false;
    for (std::size_t j = i; j < w.size(); ++j) {
        if (w[j] == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (w[j] == '(') ++depth;
        else if (w[j] == ')' && --depth == 0) {
            close = j;
            break;
        }
    }
    if (close == std::string_view::npos) return std::nullopt;
    const std::size_t eq = skipBlanks(w, close + 1);
    if (eq >= w.size() || w[eq] != '=') return std::nullopt;
    std::string out(w);
    out[eq] = ',';
    out[close] = ' ';
    return out + ")";
}

// One statement through the rules; nothing when no rule rewrites it (it is kept as typed).
std::optional<std::string> rewrite(std::string_view s, const TranslateContext& context, ScriptTranslation& out,
                                   bool& dropTrailingColon) {
    // PRINT needs a blank or nothing after it, so "PRINT(x)" and "PRINTER" are left alone.
    if (keywordAt(s, "print") && (s.size() == 5 || isBlank(s[5]))) return printRule(s);
    // The first keyword that fits decides, in this order; a rule that returns nothing leaves the
    // statement as typed.
    if (keywordThenBlank(s, "sub")) return subRule(std::string(s));
    if (keywordThenBlank(s, "open")) return openRule(s, context);
    if (keywordThenBlank(s, "close")) return closeRule(s);
    if (keywordThenBlank(s, "input")) {
        dropTrailingColon = true;
        return inputRule(s);
    }
    if (keywordAt(s, "signalout")) return signalOutRule(s);
    if (keywordAt(s, "startunitrecording")) {
        // The statement is returned lower-cased, which also marks the line as rewritten.
        out.recordingGate = false;
        return std::string("startunitrecording");
    }
    if (keywordAt(s, "stimsinglepulse") || keywordAt(s, "stimpatternon") || keywordAt(s, "stimpatternoff")) {
        out.usesStimulator = true;
        // Returning nothing sets the flag without counting the line as rewritten, so its text
        // reaches the engine as typed.
        return std::nullopt;
    }
    if (keywordAt(s, "wend")) return std::string("end while");
    return std::nullopt;
}

}  // namespace

std::string TranslateLine(std::string_view line, const TranslateContext& context, ScriptTranslation& out) {
    std::string w = cutComment(trimmed(line));
    rewriteChr(w);
    const std::vector<std::string> parts = statements(w);
    std::string result;
    bool rewritten = false;
    bool previousEndsWithColon = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // A single statement was already trimmed with the line; the pieces of a longer line are
        // trimmed one by one.
        const std::string statement = parts.size() == 1 ? parts[0] : trimmed(parts[k]);
        bool dropColon = false;
        auto r = rewrite(statement, context, out, dropColon);
        if (r) rewritten = true;
        std::string piece = r ? *r : statement;
        // "a = 1 : WEND" comes out as "a = 1 : end while"; after an INPUT, the separator that its
        // output ends with is used instead.
        if (k > 0 && !previousEndsWithColon) result += " : ";
        result += piece;
        previousEndsWithColon = dropColon;
    }
    // A line no rule touched reaches the engine exactly as typed, comment and all.
    return rewritten ? result : std::string(line);
}

ScriptTranslation TranslateControlScript(const std::vector<std::string>& lines, const TranslateContext& context) {
    ScriptTranslation out;
    out.sourceLines = static_cast<int>(lines.size());
    for (const auto& line : lines) {
        out.text += TranslateLine(line, context, out);
        out.text += "\r\n";
    }
    out.text += "__main__\r\n";
    return out;
}

std::vector<std::string> SplitScriptLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break, so "a\r\nb" and "a\nb" both give "a" and "b", while "a\n\nb"
        // keeps the empty middle line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A text that ends in a break adds no empty last line, and an empty text gives no lines at
    // all.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace zorv::script
