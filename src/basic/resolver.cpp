/*
 * Resolves every name in a parsed program in two passes: first over the main block, then over each
 * procedure. The first pass declares new globals. These come from plain assignment and For
 * targets, and from bare names passed to by-reference parameters of user procedures or library
 * callables, unless the name is already known. The second pass rewrites each Name node in place
 * into a local, global, indexed, literal, user-call, host-get or host-call node. It also turns
 * assignments to writable library properties into HostSet statements, checks argument counts and
 * matches each exit to an enclosing loop. Every library item that resolves is added to the
 * caller's referenced set.
 */
#include "basic/resolver.h"

namespace zorv::basic {

namespace {

// Both overloads report the error at the node's line and column; being noreturn lets callers skip
// any return after them.
[[noreturn]] void fail(const std::string& msg, const Expr& at) { throw CompileError{msg, at.line, at.column}; }
[[noreturn]] void fail(const std::string& msg, const Stmt& at) { throw CompileError{msg, at.line, at.column}; }

// A negative maxArgs means no upper limit, so ("F", 1, -1) reads "takes at least 1", ("F", 2, 3)
// reads "takes 2 to 3" and ("F", 2, 2) reads "takes 2".
std::string arityText(const std::string& name, int minArgs, int maxArgs) {
    std::string n = maxArgs < 0 ? "at least " + std::to_string(minArgs)
                    : minArgs == maxArgs ? std::to_string(minArgs)
                                         : std::to_string(minArgs) + " to " + std::to_string(maxArgs);
    return "Wrong number of arguments: " + name + " takes " + n;
}

class Resolver {
public:
    Resolver(Program& p, const std::vector<const Library*>& libs, std::set<std::string>& referenced)
        : prog_(p), libs_(libs), referenced_(referenced) {}

    // All implicit globals must exist before any resolution, and proc_ is set during declaration
    // so a procedure's locals are not turned into globals.
    void run() {
        // Names assigned anywhere without a declaration become globals, so the order of
        // procedures in the text does not matter.
        declareImplicit(prog_.main);
        for (auto& proc : prog_.procedures) {
            proc_ = proc.get();
            declareImplicit(proc->body);
        }
        proc_ = nullptr;
        resolveBlock(prog_.main);
        for (auto& proc : prog_.procedures) {
            proc_ = proc.get();
            loops_.clear();
            resolveBlock(proc->body);
        }
        proc_ = nullptr;
    }

private:
    // Walks the libraries from the back, so a library added later hides an item with the same key
    // in an earlier one.
    const LibraryItem* findItem(const std::string& key) const {
        for (auto it = libs_.rbegin(); it != libs_.rend(); ++it)
            if (const LibraryItem* item = (*it)->find(key)) return item;
        return nullptr;
    }

    // Inside a procedure, its locals count as known, and so does its own name if it is a function.
    bool isKnown(const std::string& key) const {
        if (proc_ && (proc_->locals.count(key) || (proc_->isFunction && proc_->key == key))) return true;
        return prog_.globals.count(key) || prog_.procedureByKey.count(key) || findItem(key);
    }

    // Only plain names not already known get a slot. Slots follow the order of first appearance,
    // so globalNames[slot] holds the name as written while globals is keyed by key. For example,
    // with two globals, the next new name gets slot 2.
    void declareGlobal(const Expr& name) {
        if (name.kind != ExprKind::Name || isKnown(name.key)) return;
        Declared d;
        d.slot = static_cast<int>(prog_.globalNames.size());
        prog_.globalNames.push_back(name.name);
        prog_.globals.emplace(name.key, d);
    }

    // ---- implicit declarations
    void declareImplicit(Block& b) {
        for (auto& s : b) declareImplicit(*s);
    }

    // A target written with parentheses is an element assignment and declares nothing. Every
    // expression of the statement is still scanned for by-reference arguments, and all nested
    // blocks are walked.
    void declareImplicit(Stmt& s) {
        if ((s.kind == StmtKind::Assign || s.kind == StmtKind::For) && s.target && !s.target->hasParens)
            declareGlobal(*s.target);
        for (Expr* e : {s.target.get(), s.expr.get(), s.expr2.get(), s.expr3.get(), s.preCond.get(), s.postCond.get()})
            if (e) declareByRef(*e);
        for (auto& br : s.branches) {
            declareByRef(*br.cond);
            declareImplicit(br.body);
        }
        for (auto& c : s.cases) {
            for (auto& t : c.tests) {
                if (t.a) declareByRef(*t.a);
                if (t.b) declareByRef(*t.b);
            }
            declareImplicit(c.body);
        }
        for (Block* blk : {&s.body, &s.handler, &s.finallyBody, &s.elseBody}) declareImplicit(*blk);
    }

    // A bare name passed to a by-reference parameter is a variable the callee fills.
    void declareByRef(Expr& e) {
        for (auto& a : e.args) declareByRef(*a);
        // Nested arguments are scanned first; only a call-shaped Name, one with arguments, can
        // pass a variable by reference.
        if (e.kind != ExprKind::Name || e.args.empty()) return;
        // A local or global with this key makes the expression an indexed variable rather than a
        // call, so nothing is declared.
        bool localFirst = proc_ && proc_->locals.count(e.key);
        if (localFirst || prog_.globals.count(e.key)) return;
        std::vector<bool> byRef;
        if (auto it = prog_.procedureByKey.find(e.key); it != prog_.procedureByKey.end()) {
            byRef = it->second->byRef;
        } else if (const LibraryItem* item = findItem(e.key); item && item->kind == LibraryItem::Kind::Callable) {
            byRef = item->byRef;
        }
        // Arguments beyond the parameter list are ignored here, because arity is checked later in
        // resolveName. A parenthesized argument is an expression, not a variable, so it is
        // skipped.
        for (std::size_t i = 0; i < e.args.size() && i < byRef.size(); ++i)
            if (byRef[i] && !e.args[i]->hasParens) declareGlobal(*e.args[i]);
    }

    // ---- resolution
    void resolveBlock(Block& b) {
        for (auto& s : b) resolveStmt(*s);
    }

    // Locals shadow globals. isGlobal is written only when a match is found.
    const Declared* findVariable(const std::string& key, bool& isGlobal) const {
        if (proc_) {
            if (auto it = proc_->locals.find(key); it != proc_->locals.end()) {
                isGlobal = false;
                return &it->second;
            }
        }
        if (auto it = prog_.globals.find(key); it != prog_.globals.end()) {
            isGlobal = true;
            return &it->second;
        }
        return nullptr;
    }

    // A parenthesized use must carry indices and becomes an Index node; either way the same slot
    // addresses the variable.
    void toVariable(Expr& e, const Declared& d, bool isGlobal) {
        if (e.hasParens) {
            if (e.args.empty()) fail("Expected an index for " + e.name, e);
            e.kind = ExprKind::Index;
            e.isGlobal = isGlobal;
        } else {
            e.kind = isGlobal ? ExprKind::Global : ExprKind::Local;
        }
        e.slot = d.slot;
    }

    // Lookup order is the function's own result, then variables, user procedures and library
    // items. Inside function F, a bare F in an expression reads the result slot. F(...) or F used
    // as a statement is a call to F, unless a local named F shadows it.
    void resolveName(Expr& e, bool asStatement) {
        bool isGlobal = false;
        if (proc_ && proc_->isFunction && proc_->key == e.key && !e.hasParens && !asStatement &&
            !proc_->locals.count(e.key)) {
            e.kind = ExprKind::Local;
            e.slot = proc_->resultSlot;
            return;
        }
        if (const Declared* d = findVariable(e.key, isGlobal)) {
            // Named constants are folded into literals, so reading one costs no slot access at run
            // time.
            if (d->kind == Declared::Kind::Constant) {
                if (e.hasParens) fail(e.name + " is a constant", e);
                e.kind = ExprKind::Literal;
                e.value = d->constant;
                return;
            }
            toVariable(e, *d, isGlobal);
            return;
        }
        if (auto it = prog_.procedureByKey.find(e.key); it != prog_.procedureByKey.end()) {
            const Procedure& p = *it->second;
            // asStatement lets subs be called; functions may be called either way.
            if (!p.isFunction && !asStatement) fail(p.name + " is a sub and has no value", e);
            // User procedures need an exact count: a sub with 2 parameters called with 3 arguments
            // reports "takes 2".
            if (e.args.size() != p.params.size()) {
                int n = static_cast<int>(p.params.size());
                fail(arityText(p.name, n, n), e);
            }
            e.kind = ExprKind::UserCall;
            e.proc = &p;
            return;
        }
        if (const LibraryItem* item = findItem(e.key)) {
            referenced_.insert(e.key);
            switch (item->kind) {
            case LibraryItem::Kind::Constant:
                if (e.hasParens) fail(item->name + " is a constant", e);
                e.kind = ExprKind::Literal;
                e.value = item->constant;
                return;
            case LibraryItem::Kind::Property:
                if (e.hasParens) fail(item->name + " takes no arguments", e);
                e.kind = ExprKind::HostGet;
                e.item = item;
                return;
            case LibraryItem::Kind::Callable: {
                auto n = static_cast<int>(e.args.size());
                if (n < item->minArgs || (item->maxArgs >= 0 && n > item->maxArgs))
                    fail(arityText(item->name, item->minArgs, item->maxArgs), e);
                e.kind = ExprKind::HostCall;
                e.item = item;
                return;
            }
            }
        }
        fail("Unknown identifier: " + e.name, e);
    }

    // The head is resolved before its arguments, and arguments are always resolved as expressions,
    // so a sub nested as an argument fails.
    void resolveExpr(Expr& e, bool asStatement = false) {
        if (e.kind == ExprKind::Name) resolveName(e, asStatement);
        for (auto& a : e.args) resolveExpr(*a);
    }

    // Like resolveName, but for the left side of an assignment. Constants, procedures and
    // read-only properties are rejected. A variable target's index expressions are resolved here.
    // A property target turns the whole statement into HostSet.
    void resolveTarget(Stmt& s) {
        Expr& t = *s.target;
        bool isGlobal = false;
        if (proc_ && proc_->isFunction && proc_->key == t.key && !t.hasParens && !proc_->locals.count(t.key)) {
            t.kind = ExprKind::Local;
            t.slot = proc_->resultSlot;
            return;
        }
        if (const Declared* d = findVariable(t.key, isGlobal)) {
            if (d->kind == Declared::Kind::Constant) fail("Cannot assign to constant " + t.name, t);
            toVariable(t, *d, isGlobal);
            for (auto& a : t.args) resolveExpr(*a);
            return;
        }
        // A user procedure with the same key hides the property, so such a target falls through to
        // the "Cannot assign" error.
        if (const LibraryItem* item = findItem(t.key); item && item->kind == LibraryItem::Kind::Property &&
                                                        !prog_.procedureByKey.count(t.key)) {
            if (!item->set) fail("Cannot assign to read-only property " + item->name, t);
            if (t.hasParens) fail(item->name + " takes no arguments", t);
            referenced_.insert(t.key);
            s.kind = StmtKind::HostSet;
            s.item = item;
            return;
        }
        if (isKnown(t.key)) fail("Cannot assign to " + t.name, t);
        fail("Unknown identifier: " + t.name, t);
    }

    void resolveStmt(Stmt& s) {
        switch (s.kind) {
        case StmtKind::Call: {
            Expr& e = *s.expr;
            resolveExpr(e, true);
            if (e.kind != ExprKind::UserCall && e.kind != ExprKind::HostCall && e.kind != ExprKind::HostGet)
                fail(e.name + " is not a procedure", e);
            return;
        }
        case StmtKind::Assign:
            // The value is resolved before the target.
            resolveExpr(*s.expr);
            resolveTarget(s);
            return;
        case StmtKind::For:
            resolveExpr(*s.expr);
            resolveExpr(*s.expr2);
            if (s.expr3) resolveExpr(*s.expr3);
            resolveTarget(s);
            // resolveTarget may have rewritten the statement into HostSet, so kind is checked
            // again; indexed or property loop variables are rejected.
            if (s.kind != StmtKind::For || (s.target->kind != ExprKind::Local && s.target->kind != ExprKind::Global))
                fail("The loop variable must be a plain variable", *s.target);
            loop(ExitKind::For, s.body);
            return;
        case StmtKind::If:
            for (auto& br : s.branches) {
                resolveExpr(*br.cond);
                resolveBlock(br.body);
            }
            resolveBlock(s.elseBody);
            return;
        case StmtKind::DoLoop:
            if (s.preCond) resolveExpr(*s.preCond);
            if (s.postCond) resolveExpr(*s.postCond);
            loop(s.isWhileLoop ? ExitKind::While : ExitKind::Do, s.body);
            return;
        case StmtKind::Select:
            resolveExpr(*s.expr);
            for (auto& c : s.cases) {
                for (auto& t : c.tests) {
                    resolveExpr(*t.a);
                    if (t.b) resolveExpr(*t.b);
                }
                resolveBlock(c.body);
            }
            return;
        case StmtKind::Exit:
            // Exit Procedure needs no loop. The search covers every enclosing loop, not only the
            // innermost, and Do and While exits accept either do-style loop. For example, exit For
            // inside a While inside a For is accepted.
            if (s.exitKind != ExitKind::Procedure) {
                bool found = false;
                for (ExitKind k : loops_) {
                    bool doLike = k == ExitKind::Do || k == ExitKind::While;
                    bool wantDo = s.exitKind == ExitKind::Do || s.exitKind == ExitKind::While;
                    if (k == s.exitKind || (doLike && wantDo)) found = true;
                }
                if (!found) fail("'exit' outside a matching loop", s);
            }
            return;
        case StmtKind::Try:
            resolveBlock(s.body);
            resolveBlock(s.handler);
            resolveBlock(s.finallyBody);
            return;
        // Only variables, not constants or unknown names, can be dimensioned. The target always
        // becomes an Index node, even without parentheses.
        case StmtKind::DimArray: {
            Expr& t = *s.target;
            bool isGlobal = false;
            const Declared* d = findVariable(t.key, isGlobal);
            if (!d || d->kind != Declared::Kind::Variable) fail("Cannot dimension " + t.name, t);
            t.kind = ExprKind::Index;
            t.isGlobal = isGlobal;
            t.slot = d->slot;
            for (auto& a : t.args) resolveExpr(*a);
            return;
        }
        // A HostSet statement was already rewritten during resolution, so there is nothing left to
        // resolve.
        case StmtKind::HostSet:
        case StmtKind::Nop: return;
        }
    }

    // The stack records the kinds of the enclosing loops for the exit check; it is popped after
    // the body so sibling statements do not see it.
    void loop(ExitKind k, Block& body) {
        loops_.push_back(k);
        resolveBlock(body);
        loops_.pop_back();
    }

    // prog_, libs_ and referenced_ are references, so the caller's objects must outlive run().
    Program& prog_;
    const std::vector<const Library*>& libs_;
    std::set<std::string>& referenced_;
    // Current procedure; null while the main block is handled.
    Procedure* proc_ = nullptr;
    std::vector<ExitKind> loops_;
};

}  // namespace

void resolveProgram(Program& program, const std::vector<const Library*>& libraries, std::set<std::string>& referenced) {
    Resolver(program, libraries, referenced).run();
}

}  // namespace zorv::basic
