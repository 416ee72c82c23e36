/*
 * Compiles a script's source and runs its syntax tree by walking it. compile tokenizes, parses and
 * resolves the source; run executes the main block and then, optionally, one procedure that takes
 * no arguments. A ScriptError or an allocation failure becomes a RunError carrying the position of
 * the innermost expression or statement, and try blocks can catch it. Halted, thrown on a halt
 * request or when the step limit is passed, unwinds past every handler. requestHalt sets an atomic
 * flag that tick checks, wakes sleepFor and calls the halt hook.
 */
#include "basic/engine.h"

#include "basic/ast.h"
#include "basic/lexer.h"
#include "basic/parser.h"
#include "basic/resolver.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>

namespace zorv::basic {

namespace {

// 16u << 20 is 16 MiB; compile rejects longer source before tokenizing it.
constexpr std::size_t kMaxSourceBytes = 16u << 20;

// Unwinds a halted script; no script construct catches it.
struct Halted {};

// A located run-time error; try/except catches it.
struct RunError {
    std::string message;
    int line;
    int column;
};

// Exit statements travel outward as these values. Each loop consumes only its own kind, and
// ExitProcedure ends the body because callUser ignores the returned flow.
enum class Flow : std::uint8_t { Normal, ExitProcedure, ExitFor, ExitDo };

// Argument storage of one call: temporaries for by-value arguments, pointers the
// callee sees. Small calls stay on the stack.
class ArgBuffer {
public:
    // Each pointer starts at its own value slot. Slots past the arguments are the callee's fresh
    // locals, and bindArgs may redirect a pointer to a caller's variable.
    explicit ArgBuffer(std::size_t n) : n_(n) {
        if (n > kInline) {
            heapValues_.resize(n);
            heapPtrs_.resize(n);
        }
        for (std::size_t i = 0; i < n; ++i) ptrs()[i] = &values()[i];
    }
    // Copying is forbidden because the pointers point into this object's own inline arrays.
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    Value* values() { return n_ > kInline ? heapValues_.data() : inlineValues_.data(); }
    Value** ptrs() { return n_ > kInline ? heapPtrs_.data() : inlinePtrs_.data(); }

private:
    static constexpr std::size_t kInline = 6;
    std::size_t n_;
    std::array<Value, kInline> inlineValues_;
    std::array<Value*, kInline> inlinePtrs_{};
    std::vector<Value> heapValues_;
    std::vector<Value*> heapPtrs_;
};

// An array element passed by reference: copied in, written back after the call.
struct WriteBack {
    // The element's index expression, which is used again to reach the array when the value is
    // written back.
    const Expr* index;
    std::size_t flat;
    // Points into the ArgBuffer's values, so the write-back must happen while that buffer lives.
    Value* temp;
};

}  // namespace

struct Engine::Impl {
    explicit Impl(Engine& owner) : self(owner) {}

    Engine& self;
    // The standard library is always searched first; addLibrary appends after it.
    std::vector<const Library*> libraries{&standardLibrary()};
    Limits limits;
    std::string source;
    bool compiled = false;
    ErrorInfo error;
    Program program;
    // Lower-case names the resolver found in use, queried by references().
    std::set<std::string> referenced;

    std::atomic<bool> halt{false};
    std::atomic<bool> running{false};
    std::mutex haltMutex;
    std::condition_variable haltCv;
    std::function<void()> haltHook;

    // run state
    std::vector<Value> globals;
    // Null at top level. Inside a call it is the ArgBuffer's pointer array, so a by-reference
    // local is an alias of the caller's variable.
    Value** frame = nullptr;
    int depth = 0;
    std::size_t frameValues = 0;  // slots of the active calls' frames
    std::uint64_t steps = 0;
    // Handed to every array made during a run, so elements are charged against maxArrayElements.
    // It is replaced at the start of each run.
    std::shared_ptr<Budget> budget;
    std::shared_ptr<Budget> stringBudget;

    // ---- halting
    void tick() {
        // A relaxed load is enough, since only the flag itself is read. A maxSteps of 0 means no
        // step limit; with maxSteps = 3, the fourth tick throws.
        if (halt.load(std::memory_order_relaxed)) throw Halted{};
        if (limits.maxSteps != 0 && ++steps > limits.maxSteps) throw Halted{};
    }

    // ---- arrays
    std::shared_ptr<Budget> makeArrayBudget() const {
        return std::make_shared<Budget>(limits.maxArrayElements, "Out of memory: too many array elements");
    }
    Value makeArray(std::vector<std::size_t> dims) { return Value(std::make_shared<ArrayData>(std::move(dims), budget)); }

    // Index expressions mark globals with isGlobal, while Global expressions are identified by
    // their kind.
    Value& variable(const Expr& e) { return e.isGlobal || e.kind == ExprKind::Global ? globals[static_cast<std::size_t>(e.slot)] : *frame[e.slot]; }

    // Flat position of an element; evaluates the indexes before touching the array.
    std::size_t elementIndex(const Expr& e) {
        std::size_t n = e.args.size();
        std::array<std::int64_t, 8> idx{};
        if (n > idx.size()) throw ScriptError("Subscript out of range");  // no array has that many dimensions
        // The indexes are evaluated before the array is read, since evaluating them may call a
        // procedure that reassigns or redims it.
        for (std::size_t i = 0; i < n; ++i) idx[i] = eval(*e.args[i]).toInt();
        const Value& base = variable(e);
        if (base.type() != Value::Type::Array) throw ScriptError(e.name + " is not an array");
        const ArrayData& a = base.array();
        if (a.dims.size() != n) throw ScriptError("Subscript out of range");
        std::size_t flat = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (idx[i] < 0 || static_cast<std::uint64_t>(idx[i]) >= a.dims[i]) throw ScriptError("Subscript out of range");
            // Row-major order. Example: with dims {3, 4}, indexes (2, 1) give flat = 2 * 4 + 1 =
            // 9.
            flat = flat * a.dims[i] + static_cast<std::size_t>(idx[i]);
        }
        return flat;
    }

    // Checks again because the array may have changed since the index was computed, as when a
    // write-back follows a call.
    Value& elementForWrite(const Expr& e, std::size_t flat) {
        Value& base = variable(e);
        if (base.type() != Value::Type::Array || flat >= base.array().items.size())
            throw ScriptError("Subscript out of range");
        return base.mutableArray().items[flat];
    }

    // ---- expressions
    Value eval(const Expr& e) {
        // RunError and Halted derive from no standard exception, so they pass through untouched.
        // An error keeps the position of the innermost expression where it arose.
        try {
            switch (e.kind) {
            case ExprKind::Literal: return e.value;
            case ExprKind::Local: return *frame[e.slot];
            case ExprKind::Global: return globals[static_cast<std::size_t>(e.slot)];
            case ExprKind::Index: {
                std::size_t flat = elementIndex(e);
                return variable(e).array().items[flat];
            }
            case ExprKind::Binary: return evalBinary(e);
            case ExprKind::Negate: return negate(eval(*e.args[0]));
            case ExprKind::Not: return logicalNot(eval(*e.args[0]));
            case ExprKind::UserCall: return callUser(*e.proc, e);
            case ExprKind::HostGet: return e.item->get();
            case ExprKind::HostCall: return callHost(e);
            case ExprKind::ArrayCtor: {
                Value arr = makeArray({e.args.size()});
                ArrayData& a = arr.mutableArray();
                for (std::size_t i = 0; i < e.args.size(); ++i) a.items[i] = eval(*e.args[i]);
                return arr;
            }
            case ExprKind::Name: break;
            }
        } catch (const ScriptError& err) {
            throw RunError{err.what(), e.line, e.column};
        } catch (const std::bad_alloc&) {
            throw RunError{"Out of memory", e.line, e.column};
        } catch (const std::length_error&) {
            throw RunError{"Out of memory", e.line, e.column};
        } catch (const std::exception& err) {
            // a host routine that fails with an ordinary exception fails its statement
            throw RunError{err.what(), e.line, e.column};
        }
        // Reaching here means the resolver left a Name in the tree.
        throw RunError{"Internal error: unresolved name " + e.name, e.line, e.column};
    }

    Value evalBinary(const Expr& e) {
        // The left operand is always evaluated first. When integer arithmetic overflows, the
        // general binaryOp decides the result.
        Value a = eval(*e.args[0]);
        Value b = eval(*e.args[1]);
        // The common integer cases skip the general dispatch.
        if (a.type() == Value::Type::Integer && b.type() == Value::Type::Integer) {
            std::int64_t i = a.asInt(), j = b.asInt(), r = 0;
            switch (e.op) {
            case BinaryOp::Add:
                if (!__builtin_add_overflow(i, j, &r)) return Value(r);
                break;
            case BinaryOp::Sub:
                if (!__builtin_sub_overflow(i, j, &r)) return Value(r);
                break;
            case BinaryOp::Mul:
                if (!__builtin_mul_overflow(i, j, &r)) return Value(r);
                break;
            case BinaryOp::Eq: return Value(i == j);
            case BinaryOp::Ne: return Value(i != j);
            case BinaryOp::Lt: return Value(i < j);
            case BinaryOp::Gt: return Value(i > j);
            case BinaryOp::Le: return Value(i <= j);
            case BinaryOp::Ge: return Value(i >= j);
            default: break;
            }
        }
        return binaryOp(e.op, a, b, limits.maxStringBytes);
    }

    // A call's place on the stack: its depth and its frame's slots, both bounded, since a
    // recursive procedure with many locals needs memory even when its values are small.
    struct DepthGuard {
        // Both limits are checked before anything is counted. Subtracting on the limit's side
        // avoids overflow, because frameValues never exceeds maxFrameValues. Example: with a limit
        // of 1000 and 990 slots in use, a call needing 20 slots fails.
        DepthGuard(Impl& d, std::size_t slots) : d_(d), slots_(slots) {
            if (d_.depth >= d_.limits.maxCallDepth)
                throw ScriptError("Out of stack space: more than " + std::to_string(d_.limits.maxCallDepth) +
                                  " nested calls");
            if (slots > d_.limits.maxFrameValues - d_.frameValues)
                throw ScriptError("Out of stack space: too many local variables in nested calls");
            ++d_.depth;
            d_.frameValues += slots;
        }
        ~DepthGuard() {
            --d_.depth;
            d_.frameValues -= slots_;
        }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        Impl& d_;
        std::size_t slots_;
    };

    // Fills the argument buffer; by-reference arguments that are variables are passed
    // as themselves, array elements through a write-back.
    void bindArgs(const Expr& call, ArgBuffer& buf, const std::vector<bool>& byRef, std::vector<WriteBack>& wb) {
        // Runs before callUser switches the frame, so Local arguments still resolve in the
        // caller's frame. Arguments past the byRef list are passed by value, and they are bound
        // left to right.
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            const Expr& a = *call.args[i];
            bool ref = i < byRef.size() && byRef[i];
            if (ref && (a.kind == ExprKind::Local || a.kind == ExprKind::Global)) {
                buf.ptrs()[i] = &variable(a);
            } else if (ref && a.kind == ExprKind::Index) {
                std::size_t flat = elementIndex(a);
                buf.values()[i] = variable(a).array().items[flat];
                wb.push_back(WriteBack{&a, flat, &buf.values()[i]});
            } else {
                buf.values()[i] = eval(a);
            }
        }
    }

    void writeBack(const std::vector<WriteBack>& wb) {
        // Entries are written in argument order, so if one element is passed twice the last copy
        // wins.
        for (const WriteBack& w : wb) elementForWrite(*w.index, w.flat) = std::move(*w.temp);
    }

    Value callUser(const Procedure& p, const Expr& call) {
        auto frameSize = static_cast<std::size_t>(p.frameSize);
        // The guard is taken before the buffer is allocated, and it releases the depth and slots
        // on every exit path.
        DepthGuard guard(*this, frameSize);
        ArgBuffer buf(frameSize);
        std::vector<WriteBack> wb;
        bindArgs(call, buf, p.byRef, wb);
        Value** saved = frame;
        frame = buf.ptrs();
        try {
            execBlock(p.body);
        } catch (...) {
            // The frame is restored before rethrowing, and write-backs are skipped, so a failed
            // call leaves array elements unchanged.
            frame = saved;
            throw;
        }
        frame = saved;
        writeBack(wb);
        // The function's result is whatever its body left in resultSlot.
        return p.isFunction ? std::move(buf.values()[p.resultSlot]) : Value();
    }

    // Host routines take no DepthGuard; they receive the argument pointers through CallArgs and
    // may write to by-reference ones.
    Value callHost(const Expr& call) {
        ArgBuffer buf(call.args.size());
        std::vector<WriteBack> wb;
        bindArgs(call, buf, call.item->byRef, wb);
        CallArgs args(self, buf.ptrs(), call.args.size());
        Value r = call.item->routine(args);
        writeBack(wb);
        // a routine that waited may return because of a halt
        if (halt.load(std::memory_order_relaxed)) throw Halted{};
        return r;
    }

    // ---- statements
    Flow execBlock(const Block& b) {
        for (const auto& s : b) {
            // Ticking before each statement lets a halt or the step limit stop even a long
            // straight-line block.
            tick();
            Flow f = exec(*s);
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }

    // Adds a statement position for errors raised outside any expression, such as in assign or
    // execDim; expression errors already arrive as RunError.
    Flow exec(const Stmt& s) {
        try {
            return execInner(s);
        } catch (const ScriptError& err) {
            throw RunError{err.what(), s.line, s.column};
        } catch (const std::bad_alloc&) {
            throw RunError{"Out of memory", s.line, s.column};
        } catch (const std::length_error&) {
            throw RunError{"Out of memory", s.line, s.column};
        } catch (const std::exception& err) {
            throw RunError{err.what(), s.line, s.column};
        }
    }

    void assign(const Expr& target, Value v) {
        if (target.kind == ExprKind::Index) {
            std::size_t flat = elementIndex(target);
            elementForWrite(target, flat) = std::move(v);
        } else {
            variable(target) = std::move(v);
        }
    }

    Flow execInner(const Stmt& s) {
        switch (s.kind) {
        case StmtKind::Call: eval(*s.expr); return Flow::Normal;
        // The right side is evaluated before the target's indexes.
        case StmtKind::Assign: assign(*s.target, eval(*s.expr)); return Flow::Normal;
        case StmtKind::HostSet: s.item->set(eval(*s.expr)); return Flow::Normal;
        case StmtKind::If:
            // Only the first branch whose condition holds runs; later conditions are not
            // evaluated.
            for (const auto& br : s.branches)
                if (eval(*br.cond).toBool()) return execBlock(br.body);
            return execBlock(s.elseBody);
        case StmtKind::For: return execFor(s);
        case StmtKind::DoLoop: return execLoop(s);
        case StmtKind::Select: return execSelect(s);
        case StmtKind::Exit:
            switch (s.exitKind) {
            case ExitKind::Procedure: return Flow::ExitProcedure;
            case ExitKind::For: return Flow::ExitFor;
            // Exit while also yields ExitDo, because while loops run as DoLoop.
            default: return Flow::ExitDo;
            }
        case StmtKind::Try: return execTry(s);
        case StmtKind::DimArray: execDim(s); return Flow::Normal;
        case StmtKind::Nop: return Flow::Normal;
        }
        return Flow::Normal;
    }

    Flow execFor(const Stmt& s) {
        // Start, end and step are each evaluated once. Example: for i = 1 to 3 runs with 1, 2 and
        // 3, then i becomes 4, fails 4 > 3, and keeps 4.
        Value start = eval(*s.expr);
        Value end = eval(*s.expr2);
        Value step = s.expr3 ? eval(*s.expr3) : Value(std::int64_t{1});
        bool descending = compareValues(step, Value(std::int64_t{0})) < 0;
        Value& var = variable(*s.target);
        var = start;
        for (;;) {
            tick();
            // The variable is read again on each pass, so assignments to it in the body affect the
            // test.
            int c = compareValues(variable(*s.target), end);
            if (descending ? c < 0 : c > 0) return Flow::Normal;
            Flow f = execBlock(s.body);
            if (f == Flow::ExitFor) return Flow::Normal;
            if (f != Flow::Normal) return f;
            if (!advance(variable(*s.target), step)) return Flow::Normal;
        }
    }

    // Moves a loop variable on by its step; false when the loop is over because the next
    // value lies beyond what the variable's kind can hold, and so past any end it could reach.
    bool advance(Value& v, const Value& step) {
        if (v.type() == Value::Type::Integer && step.type() == Value::Type::Integer) {
            std::int64_t r = 0;
            if (!__builtin_add_overflow(v.asInt(), step.asInt(), &r)) {
                v = Value(r);
                return true;
            }
            // The sum has left the 64-bit range, so it is past any integer end. Compared as a
            // Double it may round back onto the end (-2^63 - 1 becomes -2^63) and the loop
            // would never finish, so it finishes here. The variable still gets the sum, as a Double.
            v = binaryOp(BinaryOp::Add, v, step, limits.maxStringBytes);
            // Example: i = 2^63 - 1 with step 1 overflows, so i becomes the Double sum and the
            // loop ends.
            return false;
        }
        // Beyond the largest Double there is no value to hold; the variable keeps its last one.
        if (v.isNumber() && step.isNumber() && !std::isfinite(v.toDouble() + step.toDouble())) return false;
        v = binaryOp(BinaryOp::Add, v, step, limits.maxStringBytes);
        return true;
    }

    Flow execLoop(const Stmt& s) {
        for (;;) {
            tick();
            // The loop leaves when the condition equals the until flag: a while test leaves on
            // false, an until test on true. The post test works the same way.
            if (s.preCond && eval(*s.preCond).toBool() == s.preUntil) return Flow::Normal;
            Flow f = execBlock(s.body);
            if (f == Flow::ExitDo) return Flow::Normal;
            if (f != Flow::Normal) return f;
            if (s.postCond && eval(*s.postCond).toBool() == s.postUntil) return Flow::Normal;
        }
    }

    Flow execSelect(const Stmt& s) {
        // The subject is evaluated once. Clauses are tried in order, and within a clause the tests
        // stop at the first match.
        Value subject = eval(*s.expr);
        for (const auto& c : s.cases) {
            bool match = c.tests.empty();
            for (const auto& t : c.tests) {
                if (match) break;
                switch (t.kind) {
                case CaseTest::Kind::Equal: match = compareValues(subject, eval(*t.a)) == 0; break;
                case CaseTest::Kind::Range:
                    match = compareValues(subject, eval(*t.a)) >= 0 && compareValues(subject, eval(*t.b)) <= 0;
                    break;
                // Is tests apply the stored operator with the subject on the left, as in case is >
                // 5.
                case CaseTest::Kind::Is: match = binaryOp(t.op, subject, eval(*t.a), limits.maxStringBytes).toBool(); break;
                }
            }
            if (match) return execBlock(c.body);
        }
        return Flow::Normal;
    }

    // Only RunError is caught, so Halted still ends the run. The error's message is dropped before
    // the handler runs.
    Flow execProtected(const Stmt& s) {
        if (!s.hasHandler) return execBlock(s.body);
        try {
            return execBlock(s.body);
        } catch (const RunError&) {
            // the calls that failed have already restored the frame and the depth
        }
        return execBlock(s.handler);
    }

    Flow execTry(const Stmt& s) {
        if (!s.hasFinally) return execProtected(s);
        Flow f = Flow::Normal;
        try {
            f = execProtected(s);
        } catch (const RunError&) {
            // On an error the finally block runs and then the error is rethrown. An error raised
            // inside the finally block replaces it.
            execBlock(s.finallyBody);
            throw;
        }
        Flow g = execBlock(s.finallyBody);
        // A flow from the finally block, such as an exit, overrides the one from the body.
        return g != Flow::Normal ? g : f;
    }

    void execDim(const Stmt& s) {
        const Expr& t = *s.target;
        std::vector<std::size_t> dims;
        for (const auto& a : t.args) {
            std::int64_t upper = eval(*a).toInt();
            // An upper bound of -1 gives an empty dimension.
            if (upper < -1) throw ScriptError("Subscript out of range");
            // checked before the count upper + 1 is formed, which does not fit for the largest integer
            if (upper >= 0 && static_cast<std::uint64_t>(upper) >= limits.maxArrayElements)
                throw ScriptError("Out of memory: too many array elements");
            dims.push_back(static_cast<std::size_t>(upper) + 1);
        }
        Value& var = variable(t);
        // The variable is emptied before allocating, and its old value is restored if allocation
        // fails.
        Value old = std::move(var);
        var = Value();
        if (!s.preserve) old = Value();  // its room is free before the new array takes its own
        Value fresh;
        try {
            fresh = makeArray(dims);
        } catch (...) {
            var = std::move(old);
            throw;
        }
        if (s.preserve && old.type() == Value::Type::Array) {
            const ArrayData& before = old.array();
            ArrayData& now = fresh.mutableArray();
            if (before.dims.size() == dims.size()) {
                // copy every element whose indexes exist in both shapes
                std::size_t n = dims.size();
                for (std::size_t flat = 0; flat < before.items.size(); ++flat) {
                    std::size_t rest = flat, target = 0, scale = 1;
                    bool fits = true;
                    for (std::size_t i = n; i-- > 0;) {
                        // Splits the old flat index into indexes from the last dimension inward.
                        // Example: old dims {2, 3} and new {3, 2}, flat 5 is (1, 2); 2 is not
                        // below 2, so it is not copied.
                        std::size_t idx = rest % before.dims[i];
                        rest /= before.dims[i];
                        if (idx >= dims[i]) fits = false;
                        target += idx * scale;
                        scale *= dims[i];
                    }
                    if (fits) now.items[target] = before.items[flat];
                }
            }
        }
        var = std::move(fresh);
    }

    RunResult runProgram(const Procedure* entry) {
        RunResult r;
        if (!compiled) {
            r.status = RunResult::Status::Failed;
            r.error.message = "The script is not compiled";
            return r;
        }
        // Each run resets the budgets, globals, step count and stack, so nothing carries over from
        // a previous run.
        running.store(true, std::memory_order_release);
        budget = makeArrayBudget();
        stringBudget = std::make_shared<Budget>(limits.maxTotalStringBytes, "Out of memory: too many string bytes");
        StringBudgetScope chargeStrings(stringBudget);
        globals.assign(program.globalNames.size(), Value());
        steps = 0;
        depth = 0;
        frameValues = 0;
        frame = nullptr;
        try {
            tick();
            // The entry procedure runs only if the main block finished normally. It is called
            // through a synthetic call with no arguments, which is why run(name) rejects
            // procedures with parameters.
            if (execBlock(program.main) == Flow::Normal && entry) {
                Expr call;
                call.kind = ExprKind::UserCall;
                call.proc = entry;
                callUser(*entry, call);
            }
        } catch (const Halted&) {
            r.status = RunResult::Status::Halted;
        } catch (const RunError& e) {
            r.status = RunResult::Status::Failed;
            r.error = ErrorInfo{e.message, e.line, e.column};
        } catch (const ScriptError& e) {
            r.status = RunResult::Status::Failed;
            r.error = ErrorInfo{e.what(), 0, 0};
        } catch (const std::bad_alloc&) {
            r.status = RunResult::Status::Failed;
            r.error = ErrorInfo{"Out of memory", 0, 0};
        }
        // Clearing the globals releases their values, and their budget charges, once the run ends.
        globals.clear();
        frame = nullptr;
        running.store(false, std::memory_order_release);
        return r;
    }
};

// ---- Engine

Engine::Engine() : d_(std::make_unique<Impl>(*this)) {}
Engine::~Engine() = default;

void Engine::addLibrary(const Library& library) {
    d_->libraries.push_back(&library);
    // A new library may change how names resolve, so the source must be compiled again.
    d_->compiled = false;
}

void Engine::setLimits(const Limits& limits) { d_->limits = limits; }
const Limits& Engine::limits() const { return d_->limits; }

void Engine::setSource(std::string source) {
    d_->source = std::move(source);
    d_->compiled = false;
}

bool Engine::compile() {
    d_->compiled = false;
    d_->error = {};
    d_->referenced.clear();
    // The old program is discarded first, so a failed compile leaves no program to run.
    d_->program = Program{};
    if (d_->source.size() > kMaxSourceBytes) {
        d_->error = ErrorInfo{"The script is too long", 0, 0};
        return false;
    }
    try {
        d_->program = parseProgram(tokenize(d_->source));
        resolveProgram(d_->program, d_->libraries, d_->referenced);
    } catch (const CompileError& e) {
        d_->error = ErrorInfo{e.message, e.line, e.column};
        d_->program = Program{};
        return false;
    }
    d_->compiled = true;
    return true;
}

const ErrorInfo& Engine::error() const { return d_->error; }

// Names are matched case-insensitively through their lower-case keys.
bool Engine::references(std::string_view name) const { return d_->referenced.count(lowerName(name)) != 0; }

bool Engine::hasMainBlock() const { return !d_->program.main.empty(); }

bool Engine::hasProcedure(std::string_view name) const {
    return d_->program.procedureByKey.count(lowerName(name)) != 0;
}

RunResult Engine::run() { return d_->runProgram(nullptr); }

RunResult Engine::run(std::string_view procedure) {
    auto it = d_->program.procedureByKey.find(lowerName(procedure));
    RunResult r;
    r.status = RunResult::Status::Failed;
    if (!d_->compiled) {
        r.error.message = "The script is not compiled";
        return r;
    }
    if (it == d_->program.procedureByKey.end()) {
        r.error.message = "Unknown procedure: " + std::string(procedure);
        return r;
    }
    if (!it->second->params.empty()) {
        r.error = ErrorInfo{it->second->name + " cannot be started: it takes arguments", it->second->line,
                            it->second->column};
        return r;
    }
    return d_->runProgram(it->second);
}

bool Engine::isRunning() const { return d_->running.load(std::memory_order_acquire); }

void Engine::requestHalt() {
    {
        // Setting the flag under the mutex makes sure a sleepFor waiter cannot check the flag and
        // then miss the notify.
        std::lock_guard<std::mutex> lock(d_->haltMutex);
        d_->halt.store(true, std::memory_order_release);
    }
    d_->haltCv.notify_all();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(d_->haltMutex);
        // The hook is copied under the lock and called outside it, so the hook may itself call
        // setHaltHook without deadlocking.
        hook = d_->haltHook;
    }
    if (hook) hook();
}

bool Engine::haltRequested() const { return d_->halt.load(std::memory_order_acquire); }

void Engine::setHaltHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(d_->haltMutex);
    d_->haltHook = std::move(hook);
}

bool Engine::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(d_->haltMutex);
    // Returns true when a halt was requested before the duration ran out.
    return d_->haltCv.wait_for(lock, duration, [this] { return d_->halt.load(std::memory_order_acquire); });
}

Value Engine::newArray(std::size_t count) {
    // Can be called outside a run, so an array budget is created if none exists yet.
    if (!d_->budget) d_->budget = d_->makeArrayBudget();
    return d_->makeArray({count});
}

}  // namespace zorv::basic
