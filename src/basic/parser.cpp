/*
 * Builds a Program from tokens by recursive descent and records declarations as it goes. run()
 * alternates between procedures and main-block statements. parseStatement dispatches on the
 * leading token, and each block parser calls parseBlock, which stops before a closing keyword so
 * the caller can read it with closeBlock or its own keyword. Shared state is the cursor p_, proc_
 * (set while a procedure is being parsed, which makes scope() pick its locals over the globals)
 * and depth_, counted by Nest guards. Expressions descend by precedence from parseOr to
 * parsePrimary, and each node's height is capped by setHeight.
 */
#include "basic/parser.h"

#include <initializer_list>

namespace zorv::basic {

namespace {

// Counted by Nest guards: each block, argument list, parenthesised group, unary operator and
// parseExpr call adds a level, so a plain expression inside a block already uses two.
constexpr int kMaxNesting = 100;       // blocks and parentheses inside each other
// Left-associative chains loop instead of recursing, so tree height is capped separately. In
// "1+1+...", 256 operators are accepted and the 257th fails.
constexpr int kMaxExprHeight = 256;    // operator chains such as 1+1+1+...
// A dim or redim with more than 8 bounds fails.
constexpr std::size_t kMaxDims = 8;

class Parser {
public:
    explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

    // Sub and function declarations are taken only here, at top level. A stray closing word such
    // as "next" or "end" at top level fails, and every other statement joins the main block.
    Program run() {
        for (;;) {
            skipSeparators();
            if (at(Tok::End)) break;
            if (at(Tok::KwSub) || at(Tok::KwFunction)) {
                parseProcedure();
            } else if (isBlockStop()) {
                fail("Unexpected '" + cur().text + "'", cur());
            } else {
                parseStatement(prog_.main);
                expectStatementEnd();
            }
        }
        return std::move(prog_);
    }

private:
    // ---- tokens
    const Token& cur() const { return t_[p_]; }
    // Look-ahead past the end clamps to the last token, which is End.
    const Token& ahead(std::size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    bool at(Tok k) const { return cur().kind == k; }
    bool accept(Tok k) {
        if (!at(k)) return false;
        ++p_;
        return true;
    }
    // The returned reference stays valid because t_ is never changed after construction.
    const Token& expect(Tok k, const char* what) {
        if (!at(k)) fail(std::string("Expected ") + what, cur());
        return t_[p_++];
    }
    [[noreturn]] static void fail(const std::string& msg, const Token& at) { throw CompileError{msg, at.line, at.column}; }
    // Includes else, so a statement inside a single-line if can end at its else.
    // expectStatementEnd does not accept else.
    bool atStatementEnd() const { return at(Tok::Newline) || at(Tok::Colon) || at(Tok::End) || at(Tok::KwElse); }
    void skipSeparators() {
        while (at(Tok::Newline) || at(Tok::Colon)) ++p_;
    }
    void expectStatementEnd() {
        if (!(at(Tok::Newline) || at(Tok::Colon) || at(Tok::End)))
            fail("Expected end of statement", cur());
    }

    // Increments depth_ on entry and fails above kMaxNesting. The destructor restores depth_ when
    // the guarded scope ends.
    struct Nest {
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxNesting) fail("Nesting too deep", p_.cur());
        }
        ~Nest() { --p_.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        Parser& p_;
    };

    // ---- declarations
    std::unordered_map<std::string, Declared>& scope() { return proc_ ? proc_->locals : prog_.globals; }

    // Inside a procedure the slot is the next frame index, and at top level it is the index into
    // globalNames. A second dim keeps the first slot, while reusing a constant's name fails.
    // Inside a procedure only locals are searched, so a name that is also global gets its own
    // local slot.
    void declareVariable(const Token& name) {
        auto& s = scope();
        auto it = s.find(name.key);
        if (it != s.end()) {
            if (it->second.kind == Declared::Kind::Constant) fail("Duplicate name: " + name.text, name);
            return;  // a second dim of the same name is harmless
        }
        Declared d;
        if (proc_) {
            d.slot = proc_->frameSize++;
        } else {
            d.slot = static_cast<int>(prog_.globalNames.size());
            prog_.globalNames.push_back(name.text);
        }
        s.emplace(name.key, d);
    }

    // The procedure enters procedureByKey before its parameters and body are parsed, so a second
    // procedure of the same name fails. For "function f(a, b)" the slots are a=0 and b=1, then the
    // result takes 2, and a later dim in the body takes 3.
    void parseProcedure() {
        const Token& kw = cur();
        bool isFunction = at(Tok::KwFunction);
        ++p_;
        const Token& name = expect(Tok::Name, "a procedure name");
        if (prog_.procedureByKey.count(name.key)) fail("Duplicate name: " + name.text, name);
        auto proc = std::make_unique<Procedure>();
        proc->name = name.text;
        proc->key = name.key;
        proc->isFunction = isFunction;
        proc->line = kw.line;
        proc->column = kw.column;
        proc_ = proc.get();
        prog_.procedureByKey[name.key] = proc.get();
        // "sub s" and "sub s()" both give no parameters.
        if (accept(Tok::LParen) && !accept(Tok::RParen)) {
            do {
                bool byRef = false;
                if (accept(Tok::KwByRef)) byRef = true;
                else accept(Tok::KwByVal);
                const Token& pn = expect(Tok::Name, "a parameter name");
                // Checked here because declareVariable would quietly accept the repeat.
                if (proc_->locals.count(pn.key)) fail("Duplicate name: " + pn.text, pn);
                // "as TypeName" is read and discarded, and any name is accepted as the type.
                skipTypeName();
                proc_->params.push_back(Param{pn.text, pn.key, byRef});
                // Runs parallel to params, one flag per parameter.
                proc_->byRef.push_back(byRef);
                declareVariable(pn);
            } while (accept(Tok::Comma));
            expect(Tok::RParen, "')'");
        }
        skipTypeName();
        if (isFunction) proc_->resultSlot = proc_->frameSize++;
        expectStatementEnd();
        proc_->body = parseBlock();
        // Accepts "end function"/"end sub", or a bare "end".
        closeBlock(isFunction ? Tok::KwFunction : Tok::KwSub, isFunction ? "end function" : "end sub");
        // Cleared so that the statements after the procedure declare globals again.
        proc_ = nullptr;
        prog_.procedures.push_back(std::move(proc));
        expectStatementEnd();
    }

    void skipTypeName() {
        if (accept(Tok::KwAs)) expect(Tok::Name, "a type name");
    }

    // ---- blocks
    bool isBlockStop() const {
        // These words end a block, and parseBlock stops in front of them. KwEnd covers every "end
        // KIND" form.
        switch (cur().kind) {
        case Tok::KwEnd:
        case Tok::KwEndIf:
        case Tok::KwWend:
        case Tok::KwNext:
        case Tok::KwLoop:
        case Tok::KwElse:
        case Tok::KwElseIf:
        case Tok::KwCase:
        case Tok::KwExcept:
        case Tok::KwCatch:
        case Tok::KwFinally: return true;
        default: return false;
        }
    }

    // Statements up to a block keyword (end, next, loop, else, case, ...), which stays unread.
    Block parseBlock() {
        // Also returns at End, so an unclosed block reaches closeBlock, which reports the closing
        // word it expected.
        Nest nest(*this);
        Block b;
        for (;;) {
            skipSeparators();
            if (at(Tok::End) || isBlockStop()) return b;
            // Procedures may appear only at top level.
            if (at(Tok::KwSub) || at(Tok::KwFunction)) fail("A procedure cannot be declared inside a block", cur());
            parseStatement(b);
            expectStatementEnd();
        }
    }

    // Reads "end KIND", or a bare "end" that closes the innermost block.
    void closeBlock(Tok kind, const char* expected) {
        // "end" followed by the matching keyword or by a statement end closes the block. A bare
        // "end" therefore closes whatever block is innermost, as in "for ... end".
        if (at(Tok::KwEnd)) {
            ++p_;
            if (accept(kind)) return;
            if (at(Tok::Newline) || at(Tok::Colon) || at(Tok::End)) return;
        }
        // The one-word forms "endif" and "wend" apply only to if and while.
        if (kind == Tok::KwIf && accept(Tok::KwEndIf)) return;
        if (kind == Tok::KwWhile && accept(Tok::KwWend)) return;
        // When "end" was already read but another keyword follows, as with "end sub" closing an
        // if, the error points at that keyword.
        fail(std::string("Expected '") + expected + "'", cur());
    }

    std::unique_ptr<Stmt> make(StmtKind k, const Token& at) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    // dim, redim and const may add no statement: a const only enters the scope map, and "dim x"
    // only declares. A leading number, as in "10 print", is reported as an unknown identifier.
    void parseStatement(Block& out) {
        const Token& t = cur();
        switch (t.kind) {
        case Tok::KwIf: out.push_back(parseIf()); return;
        case Tok::KwFor: out.push_back(parseFor()); return;
        case Tok::KwDo: out.push_back(parseDo()); return;
        case Tok::KwWhile: out.push_back(parseWhile()); return;
        case Tok::KwSelect: out.push_back(parseSelect()); return;
        case Tok::KwTry: out.push_back(parseTry()); return;
        case Tok::KwExit: out.push_back(parseExit()); return;
        case Tok::KwDim: parseDim(out, false); return;
        case Tok::KwReDim: parseDim(out, true); return;
        case Tok::KwConst: parseConst(); return;
        // The parentheses are optional: "call foo" gives no arguments and leaves hasParens false.
        case Tok::KwCall: {
            ++p_;
            const Token& n = expect(Tok::Name, "a procedure name");
            auto s = make(StmtKind::Call, t);
            s->expr = nameExpr(n);
            if (at(Tok::LParen)) parseArgList(*s->expr, Tok::RParen);
            out.push_back(std::move(s));
            return;
        }
        case Tok::Name: out.push_back(parseNameStatement()); return;
        case Tok::Number: fail("Unknown identifier: " + t.text, t);
        default: fail("Expected statement", t);
        }
    }

    // Rejects "on error", and rejects "goto"/"gosub" unless followed by '=', so a variable named
    // goto can still be assigned.
    std::unique_ptr<Stmt> parseNameStatement() {
        const Token& n = cur();
        if ((n.key == "on" && ahead(1).kind == Tok::Name && ahead(1).key == "error") ||
            ((n.key == "goto" || n.key == "gosub") && ahead(1).kind != Tok::Eq))
            fail("Unknown identifier: " + n.text, n);
        ++p_;
        // Dotted names are rejected, and the message joins the name with the token after the dot.
        if (at(Tok::Dot)) fail("Unknown identifier: " + n.text + "." + ahead(1).text, n);
        ExprPtr e = nameExpr(n);
        if (accept(Tok::Eq)) return assignment(n, std::move(e));
        // After a name, a parenthesis is first read as an argument list. A following '=' makes an
        // element assignment such as "a(1) = 2", and a statement end makes a call. A bracket never
        // rewinds.
        if (at(Tok::LParen) || at(Tok::LBracket)) {
            std::size_t save = p_;
            bool bracket = at(Tok::LBracket);
            parseArgList(*e, bracket ? Tok::RBracket : Tok::RParen);
            if (accept(Tok::Eq)) return assignment(n, std::move(e));
            if (atStatementEnd() || bracket) {
                auto s = make(StmtKind::Call, n);
                s->expr = std::move(e);
                return s;
            }
            // "name (a + b) * 2, c": the parenthesis starts the first argument
            p_ = save;
            // Rebuilds the name node because the first attempt had already filled its args and set
            // hasParens.
            e = nameExpr(n);
        }
        // Command-style call "name a, b": hasParens is set so the arguments are passed. A bare
        // "name" keeps hasParens false with no arguments.
        if (!atStatementEnd()) {
            e->hasParens = true;
            do e->args.push_back(parseExpr());
            while (accept(Tok::Comma));
        }
        auto s = make(StmtKind::Call, n);
        s->expr = std::move(e);
        return s;
    }

    // target is either a plain name or an indexed element, and the value expression is parsed
    // after the '='.
    std::unique_ptr<Stmt> assignment(const Token& at, ExprPtr target) {
        auto s = make(StmtKind::Assign, at);
        s->target = std::move(target);
        s->expr = parseExpr();
        return s;
    }

    // Any token after "then" on the same line selects the single-line form.
    std::unique_ptr<Stmt> parseIf() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::If, kw);
        Branch first;
        first.cond = parseExpr();
        expect(Tok::KwThen, "'then'");
        if (!at(Tok::Newline) && !at(Tok::Colon) && !at(Tok::End)) {
            // single-line form: if c then s1 : s2 [else s3 : s4]
            first.body = parseLineStatements(true);
            s->branches.push_back(std::move(first));
            // The else part is read with stopAtElse false, so a second else on the line fails. In
            // "if a then if b then x else y" the inner if stops at the else and takes it, so an
            // else binds to the nearest if.
            if (accept(Tok::KwElse)) s->elseBody = parseLineStatements(false);
            return s;
        }
        first.body = parseBlock();
        s->branches.push_back(std::move(first));
        for (;;) {
            // Both "elseif" and "else if" start another branch. p_ skips one or two tokens to
            // match.
            if (at(Tok::KwElseIf) || (at(Tok::KwElse) && ahead(1).kind == Tok::KwIf)) {
                p_ += at(Tok::KwElseIf) ? 1u : 2u;
                Branch b;
                b.cond = parseExpr();
                expect(Tok::KwThen, "'then'");
                b.body = parseBlock();
                s->branches.push_back(std::move(b));
            } else if (accept(Tok::KwElse)) {
                s->elseBody = parseBlock();
                closeBlock(Tok::KwIf, "end if");
                return s;
            } else {
                closeBlock(Tok::KwIf, "end if");
                return s;
            }
        }
    }

    // Colons separate statements, and a trailing colon before the line end is allowed. "end if" or
    // "endif" is checked before each statement, so "if c then end if" gives an empty body.
    Block parseLineStatements(bool stopAtElse) {
        Nest nest(*this);
        Block b;
        for (;;) {
            // "if c then x = 1 : end if" on one line: the closing words are redundant
            if (at(Tok::KwEndIf) || (at(Tok::KwEnd) && ahead(1).kind == Tok::KwIf)) {
                p_ += at(Tok::KwEndIf) ? 1u : 2u;
                break;
            }
            parseStatement(b);
            // The else is left unread so that parseIf can consume it.
            if (stopAtElse && at(Tok::KwElse)) return b;
            if (!accept(Tok::Colon)) break;
            if (at(Tok::Newline) || at(Tok::End) || (stopAtElse && at(Tok::KwElse))) break;
        }
        // After the last statement the line must end, or in the then-part reach else.
        if (!(at(Tok::Newline) || at(Tok::End) || (stopAtElse && at(Tok::KwElse))))
            fail("Expected end of statement", cur());
        return b;
    }

    // The loop variable is a plain name node and is not declared here. expr3 stays null without
    // step. "next" may repeat the variable, matched without case. Without next, "end for" or a
    // bare "end" closes the loop.
    std::unique_ptr<Stmt> parseFor() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::For, kw);
        const Token& var = expect(Tok::Name, "a loop variable");
        s->target = nameExpr(var);
        expect(Tok::Eq, "'='");
        s->expr = parseExpr();
        expect(Tok::KwTo, "'to'");
        s->expr2 = parseExpr();
        if (accept(Tok::KwStep)) s->expr3 = parseExpr();
        s->body = parseBlock();
        if (accept(Tok::KwNext)) {
            if (at(Tok::Name)) {
                if (cur().key != var.key) fail("Expected 'next " + var.text + "'", cur());
                ++p_;
            }
        } else {
            closeBlock(Tok::KwFor, "next");
        }
        return s;
    }

    // The condition may go on "do" or on "loop", never on both. preUntil and postUntil tell until
    // from while. Without "loop", "end do" or a bare "end" closes it.
    std::unique_ptr<Stmt> parseDo() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::DoLoop, kw);
        if (at(Tok::KwWhile) || at(Tok::KwUntil)) {
            s->preUntil = at(Tok::KwUntil);
            ++p_;
            s->preCond = parseExpr();
        }
        s->body = parseBlock();
        if (accept(Tok::KwLoop)) {
            if (at(Tok::KwWhile) || at(Tok::KwUntil)) {
                // "do while x ... loop until y" fails here.
                if (s->preCond) fail("A loop takes one condition", cur());
                s->postUntil = at(Tok::KwUntil);
                ++p_;
                s->postCond = parseExpr();
            }
        } else {
            closeBlock(Tok::KwDo, "loop");
        }
        return s;
    }

    // Shares the DoLoop kind, with isWhileLoop set. It closes with "wend", "end while" or a bare
    // "end".
    std::unique_ptr<Stmt> parseWhile() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::DoLoop, kw);
        s->isWhileLoop = true;
        s->preCond = parseExpr();
        s->body = parseBlock();
        closeBlock(Tok::KwWhile, "end while");
        return s;
    }

    // "select case expr" is followed by clauses. Each clause is "case else" or comma-separated
    // tests: "is <op> expr", a range "a to b", or a single value. Anything other than a case after
    // the select line reaches closeBlock and fails there.
    std::unique_ptr<Stmt> parseSelect() {
        const Token& kw = cur();
        ++p_;
        expect(Tok::KwCase, "'case'");
        auto s = make(StmtKind::Select, kw);
        s->expr = parseExpr();
        skipSeparators();
        bool sawElse = false;
        while (accept(Tok::KwCase)) {
            // t_[p_ - 1] is the case keyword just read, so the error points at the clause that
            // follows "case else".
            if (sawElse) fail("'case else' must be the last case", t_[p_ - 1]);
            CaseClause c;
            if (accept(Tok::KwElse)) {
                sawElse = true;
            } else {
                do {
                    CaseTest test;
                    if (accept(Tok::KwIs)) {
                        test.kind = CaseTest::Kind::Is;
                        switch (cur().kind) {
                        case Tok::Eq: test.op = BinaryOp::Eq; break;
                        case Tok::Ne: test.op = BinaryOp::Ne; break;
                        case Tok::Lt: test.op = BinaryOp::Lt; break;
                        case Tok::Gt: test.op = BinaryOp::Gt; break;
                        case Tok::Le: test.op = BinaryOp::Le; break;
                        case Tok::Ge: test.op = BinaryOp::Ge; break;
                        default: fail("Expected a comparison after 'is'", cur());
                        }
                        ++p_;
                        test.a = parseExpr();
                    } else {
                        test.a = parseExpr();
                        if (accept(Tok::KwTo)) {
                            test.kind = CaseTest::Kind::Range;
                            test.b = parseExpr();
                        }
                    }
                    c.tests.push_back(std::move(test));
                } while (accept(Tok::Comma));
            }
            // The body ends at the next case because case is a block stop.
            c.body = parseBlock();
            s->cases.push_back(std::move(c));
        }
        closeBlock(Tok::KwSelect, "end select");
        return s;
    }

    // The handler is introduced by either "except" or "catch" and must come before "finally". At
    // least one of the two is required.
    std::unique_ptr<Stmt> parseTry() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::Try, kw);
        s->body = parseBlock();
        if (accept(Tok::KwExcept) || accept(Tok::KwCatch)) {
            s->hasHandler = true;
            s->handler = parseBlock();
        }
        if (accept(Tok::KwFinally)) {
            s->hasFinally = true;
            s->finallyBody = parseBlock();
        }
        if (!s->hasHandler && !s->hasFinally) fail("Expected 'except' or 'finally'", cur());
        closeBlock(Tok::KwTry, "end try");
        return s;
    }

    // "exit sub"/"exit function" must match the enclosing procedure's kind. The loop forms record
    // only their kind. A bare "exit" also records Procedure and is parsed whether or not proc_ is
    // set.
    std::unique_ptr<Stmt> parseExit() {
        const Token& kw = cur();
        ++p_;
        auto s = make(StmtKind::Exit, kw);
        switch (cur().kind) {
        case Tok::KwSub:
        case Tok::KwFunction:
            if (!proc_) fail("'exit' outside a procedure", cur());
            if ((cur().kind == Tok::KwFunction) != proc_->isFunction)
                fail(std::string("Expected 'exit ") + (proc_->isFunction ? "function'" : "sub'"), cur());
            ++p_;
            s->exitKind = ExitKind::Procedure;
            break;
        case Tok::KwFor: ++p_, s->exitKind = ExitKind::For; break;
        case Tok::KwDo: ++p_, s->exitKind = ExitKind::Do; break;
        case Tok::KwWhile: ++p_, s->exitKind = ExitKind::While; break;
        default: s->exitKind = ExitKind::Procedure; break;
        }
        return s;
    }

    // dim always declares. redim declares only when the current scope lacks the name, and
    // "preserve" is read once for the whole list.
    void parseDim(Block& out, bool isReDim) {
        ++p_;
        bool preserve = isReDim && accept(Tok::KwPreserve);
        do {
            const Token& n = expect(Tok::Name, "a variable name");
            if (!isReDim || !scope().count(n.key)) declareVariable(n);
            // Only redim reaches this with a constant, since declareVariable already rejects dim
            // of a constant's name. The at() lookup succeeds because the name was either just
            // declared or already present.
            if (scope().at(n.key).kind == Declared::Kind::Constant) fail("Cannot assign to constant " + n.text, n);
            // Bounds in parentheses or brackets become a DimArray statement whose target carries
            // the bound expressions. "dim a()" only declares the name, but a redim needs bounds.
            if (at(Tok::LParen) || at(Tok::LBracket)) {
                auto s = make(StmtKind::DimArray, n);
                s->isReDim = isReDim;
                s->preserve = preserve;
                s->target = nameExpr(n);
                bool bracket = at(Tok::LBracket);
                parseArgList(*s->target, bracket ? Tok::RBracket : Tok::RParen);
                if (s->target->args.size() > kMaxDims) fail("Too many dimensions", n);
                // "dim a()" declares a variable that redim sizes later
                if (!s->target->args.empty() || isReDim) {
                    if (s->target->args.empty()) fail("Expected array bounds", n);
                    out.push_back(std::move(s));
                }
            } else if (isReDim) {
                fail("Expected array bounds", cur());
            }
            skipTypeName();
            // "dim x = 5" adds an assignment to the plain name, even after bounds. redim takes no
            // initializer.
            if (!isReDim && at(Tok::Eq)) {
                ++p_;
                out.push_back(assignment(n, nameExpr(n)));
            }
        } while (accept(Tok::Comma));
    }

    // The value is folded now and stored only in the scope map, with no slot and no statement. The
    // duplicate check follows parsing, so "const x = x" with no earlier x fails in fold as not
    // constant.
    void parseConst() {
        ++p_;
        do {
            const Token& n = expect(Tok::Name, "a constant name");
            skipTypeName();
            expect(Tok::Eq, "'='");
            ExprPtr e = parseExpr();
            if (scope().count(n.key)) fail("Duplicate name: " + n.text, n);
            Declared d;
            d.kind = Declared::Kind::Constant;
            d.constant = fold(*e);
            scope().emplace(n.key, std::move(d));
        } while (accept(Tok::Comma));
    }

    // Constants may use literals, operators and constants declared before them.
    Value fold(const Expr& e) {
        // Evaluates with the same negate, logicalNot and binaryOp used for values, with a
        // default-constructed Limits' string cap. A ScriptError from them becomes a CompileError
        // at this node.
        try {
            switch (e.kind) {
            case ExprKind::Literal: return e.value;
            case ExprKind::Negate: return negate(fold(*e.args[0]));
            case ExprKind::Not: return logicalNot(fold(*e.args[0]));
            case ExprKind::Binary:
                return binaryOp(e.op, fold(*e.args[0]), fold(*e.args[1]), Limits{}.maxStringBytes);
            case ExprKind::Name:
                // Local constants are searched before global ones. Variables, calls, indexing and
                // array constructors all fall through to "Constant expression expected".
                if (!e.hasParens) {
                    for (auto* s : {proc_ ? &proc_->locals : nullptr, &prog_.globals}) {
                        if (!s) continue;
                        auto it = s->find(e.key);
                        if (it != s->end() && it->second.kind == Declared::Kind::Constant) return it->second.constant;
                    }
                }
                break;
            default: break;
            }
        } catch (const ScriptError& err) {
            throw CompileError{err.what(), e.line, e.column};
        }
        throw CompileError{"Constant expression expected", e.line, e.column};
    }

    // ---- expressions
    ExprPtr nameExpr(const Token& n) {
        // Keeps the written text for messages and the lower-case key for lookup, and is not
        // resolved here.
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Name;
        e->line = n.line;
        e->column = n.column;
        e->name = n.text;
        e->key = n.key;
        return e;
    }

    // Reads the opening bracket. hasParens is set even for an empty "f()", which returns before
    // setHeight and leaves the height unchanged.
    void parseArgList(Expr& e, Tok close) {
        Nest nest(*this);
        ++p_;  // ( or [
        e.hasParens = true;
        if (accept(close)) return;
        do e.args.push_back(parseExpr());
        while (accept(Tok::Comma));
        expect(close, close == Tok::RParen ? "')'" : "']'");
        setHeight(e, t_[p_ - 1]);
    }

    // Height is one more than the tallest argument: in (1+2)*3 the sum has height 1 and the
    // product 2.
    static void setHeight(Expr& e, const Token& at) {
        int h = 0;
        for (const auto& a : e.args) h = std::max(h, a->height + 1);
        if (h > kMaxExprHeight) fail("Expression too complex", at);
        e.height = static_cast<std::uint16_t>(h);
    }

    // The node takes the operator token's position, so errors point at the operator.
    ExprPtr binary(BinaryOp op, ExprPtr a, ExprPtr b, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Binary;
        e->op = op;
        e->line = at.line;
        e->column = at.column;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        setHeight(*e, at);
        return e;
    }

    ExprPtr unary(ExprKind k, ExprPtr a, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->line = at.line;
        e->column = at.column;
        e->args.push_back(std::move(a));
        setHeight(*e, at);
        return e;
    }

    ExprPtr parseExpr() {
        Nest nest(*this);
        return parseOr();
    }

    ExprPtr parseOr() {
        ExprPtr e = parseAnd();
        while (at(Tok::KwOr) || at(Tok::KwXor)) {
            const Token& op = t_[p_++];
            e = binary(op.kind == Tok::KwOr ? BinaryOp::Or : BinaryOp::Xor, std::move(e), parseAnd(), op);
        }
        return e;
    }

    ExprPtr parseAnd() {
        ExprPtr e = parseNot();
        while (at(Tok::KwAnd)) {
            const Token& op = t_[p_++];
            e = binary(BinaryOp::And, std::move(e), parseNot(), op);
        }
        return e;
    }

    // not sits above the comparisons, so "not a = b" means not (a = b). "not not x" recurses, with
    // a Nest level each time.
    ExprPtr parseNot() {
        if (at(Tok::KwNot)) {
            Nest nest(*this);
            const Token& op = t_[p_++];
            return unary(ExprKind::Not, parseNot(), op);
        }
        return parseCompare();
    }

    ExprPtr parseCompare() {
        ExprPtr e = parseShift();
        for (;;) {
            BinaryOp op;
            switch (cur().kind) {
            case Tok::Eq: op = BinaryOp::Eq; break;
            case Tok::Ne: op = BinaryOp::Ne; break;
            case Tok::Lt: op = BinaryOp::Lt; break;
            case Tok::Gt: op = BinaryOp::Gt; break;
            case Tok::Le: op = BinaryOp::Le; break;
            case Tok::Ge: op = BinaryOp::Ge; break;
            default: return e;
            }
            const Token& t = t_[p_++];
            e = binary(op, std::move(e), parseShift(), t);
        }
    }

    ExprPtr parseShift() {
        ExprPtr e = parseAdd();
        while (at(Tok::KwShl) || at(Tok::KwShr)) {
            const Token& op = t_[p_++];
            e = binary(op.kind == Tok::KwShl ? BinaryOp::Shl : BinaryOp::Shr, std::move(e), parseAdd(), op);
        }
        return e;
    }

    ExprPtr parseAdd() {
        ExprPtr e = parseMul();
        for (;;) {
            BinaryOp op;
            switch (cur().kind) {
            case Tok::Plus: op = BinaryOp::Add; break;
            case Tok::Minus: op = BinaryOp::Sub; break;
            case Tok::Amp: op = BinaryOp::Concat; break;
            default: return e;
            }
            const Token& t = t_[p_++];
            e = binary(op, std::move(e), parseMul(), t);
        }
    }

    ExprPtr parseMul() {
        ExprPtr e = parseUnary();
        for (;;) {
            BinaryOp op;
            switch (cur().kind) {
            case Tok::Star: op = BinaryOp::Mul; break;
            case Tok::Slash: op = BinaryOp::Div; break;
            case Tok::KwDiv:
            case Tok::Backslash: op = BinaryOp::IntDiv; break;
            case Tok::KwMod: op = BinaryOp::Mod; break;
            default: return e;
            }
            const Token& t = t_[p_++];
            e = binary(op, std::move(e), parseUnary(), t);
        }
    }

    // Signs bind looser than ^, so "-2^2" is -(2^2). A unary plus leaves no node.
    ExprPtr parseUnary() {
        if (at(Tok::Minus) || at(Tok::Plus)) {
            Nest nest(*this);
            const Token& op = t_[p_++];
            ExprPtr a = parseUnary();
            if (op.kind == Tok::Minus) return unary(ExprKind::Negate, std::move(a), op);
            return a;
        }
        return parsePow();
    }

    // ^ groups left, so 2^3^2 is (2^3)^2 = 64.
    ExprPtr parsePow() {
        ExprPtr e = parsePrimary();
        while (at(Tok::Caret)) {
            const Token& op = t_[p_++];
            e = binary(BinaryOp::Pow, std::move(e), parsePowOperand(), op);
        }
        return e;
    }

    // Lets the right operand of ^ carry signs: "2^-1" is 2^(-1). It does not loop over ^, so
    // "2^-3^2" is (2^-3)^2.
    ExprPtr parsePowOperand() {
        if (at(Tok::Minus) || at(Tok::Plus)) {
            Nest nest(*this);
            const Token& op = t_[p_++];
            ExprPtr a = parsePowOperand();
            if (op.kind == Tok::Minus) return unary(ExprKind::Negate, std::move(a), op);
            return a;
        }
        return parsePrimary();
    }

    ExprPtr literal(Value v, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Literal;
        e->value = std::move(v);
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    // A parenthesised group returns its inner node with no wrapper, so "(a)" and "a" give the same
    // tree. It calls parseOr, so the group adds one Nest level, not two.
    ExprPtr parsePrimary() {
        const Token& t = cur();
        switch (t.kind) {
        case Tok::Number: ++p_; return literal(t.number, t);
        case Tok::String: ++p_; return literal(Value(t.text), t);
        case Tok::KwTrue: ++p_; return literal(Value(true), t);
        case Tok::KwFalse: ++p_; return literal(Value(false), t);
        case Tok::LParen: {
            Nest nest(*this);
            ++p_;
            ExprPtr e = parseOr();
            expect(Tok::RParen, "')'");
            return e;
        }
        // "[1, 2, 3]" builds an array constructor, and "[]" is empty. hasParens is reset because
        // only args matters here.
        case Tok::LBracket: {
            auto e = std::make_unique<Expr>();
            e->kind = ExprKind::ArrayCtor;
            e->line = t.line;
            e->column = t.column;
            parseArgList(*e, Tok::RBracket);
            e->hasParens = false;
            return e;
        }
        // "new X" and dotted names are rejected. A name followed by '(' or '[' takes an argument
        // list as a call or index.
        case Tok::Name: {
            ++p_;
            if (t.key == "new" && at(Tok::Name)) fail("Unknown identifier: new", t);
            if (at(Tok::Dot)) fail("Unknown identifier: " + t.text + "." + ahead(1).text, t);
            ExprPtr e = nameExpr(t);
            if (at(Tok::LParen)) parseArgList(*e, Tok::RParen);
            else if (at(Tok::LBracket)) parseArgList(*e, Tok::RBracket);
            return e;
        }
        // An operand was expected where the line or text ends.
        case Tok::Newline:
        case Tok::End: fail("Expected an expression", t);
        default: fail("Unexpected '" + t.text + "'", t);
        }
    }

    // prog_ is moved out by run(), so each Parser runs once. proc_ is set only inside
    // parseProcedure, and depth_ is the current count of Nest guards.
    std::vector<Token> t_;
    std::size_t p_ = 0;
    Program prog_;
    Procedure* proc_ = nullptr;
    int depth_ = 0;
};

}  // namespace

// Throws CompileError on the first mistake.
Program parseProgram(std::vector<Token> tokens) { return Parser(std::move(tokens)).run(); }

}  // namespace zorv::basic
