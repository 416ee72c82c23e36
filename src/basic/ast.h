#pragma once
// The syntax tree of a compiled script. The parser leaves names unresolved (Name);
// the resolver turns each into a variable slot, a constant, a call or a library item.

#include "basic/library.h"
#include "basic/value.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorv::basic {

struct Procedure;

enum class ExprKind : std::uint8_t {
    Name,       // unresolved: key + optional arguments
    Literal,    // value
    Local,      // slot in the current frame
    Global,     // slot in the globals
    Index,      // element of the array in slot (global when isGlobal); args = indexes
    UserCall,   // proc(args)
    HostGet,    // item->get()
    HostCall,   // item->routine(args)
    Negate,     // -args[0]
    Not,        // not args[0]
    Binary,     // args[0] op args[1]
    ArrayCtor,  // [args...]
};

struct Expr {
    ExprKind kind = ExprKind::Literal;
    BinaryOp op = BinaryOp::Add;
    bool hasParens = false;  // Name: written with an argument list, even an empty one
    bool isGlobal = false;   // Index
    std::uint16_t height = 0;  // longest chain of operands below; bounds the evaluator's recursion
    int line = 0;
    int column = 0;
    int slot = -1;
    Value value;
    std::string name;  // as written
    std::string key;   // lower case
    std::vector<std::unique_ptr<Expr>> args;
    const Procedure* proc = nullptr;
    const LibraryItem* item = nullptr;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

enum class StmtKind : std::uint8_t {
    Call,      // expr (a call; its value is dropped)
    Assign,    // target = expr (target: Name, Local, Global, Index, or HostSet through item)
    HostSet,   // item->set(expr)
    If,        // branches (cond, body), elseBody
    For,       // target = expr to expr2 [step expr3]: body
    DoLoop,    // [pre cond] body [post cond]
    Select,    // expr; cases
    Exit,      // exitKind
    Try,       // body, handler (hasHandler), finallyBody (hasFinally)
    DimArray,  // target(bounds = args of target) ; redim when isReDim
    Nop,
};

enum class ExitKind : std::uint8_t { Procedure, For, Do, While };

struct CaseTest {
    enum class Kind : std::uint8_t { Equal, Range, Is } kind = Kind::Equal;
    BinaryOp op = BinaryOp::Eq;
    ExprPtr a, b;
};

struct CaseClause {
    std::vector<CaseTest> tests;  // empty: case else
    Block body;
};

struct Branch {
    ExprPtr cond;
    Block body;
};

struct Stmt {
    StmtKind kind = StmtKind::Nop;
    int line = 0;
    int column = 0;
    ExprPtr target;
    ExprPtr expr, expr2, expr3;
    std::vector<Branch> branches;
    std::vector<CaseClause> cases;
    Block body, handler, finallyBody, elseBody;
    bool hasHandler = false;
    bool hasFinally = false;
    bool preserve = false;
    bool isReDim = false;
    bool isWhileLoop = false;   // DoLoop written as while ... end while (exit while)
    ExprPtr preCond, postCond;  // DoLoop
    bool preUntil = false, postUntil = false;
    ExitKind exitKind = ExitKind::Procedure;
    const LibraryItem* item = nullptr;
};

struct Param {
    std::string name;
    std::string key;
    bool byRef = false;
};

struct Declared {
    enum class Kind : std::uint8_t { Variable, Constant } kind = Kind::Variable;
    int slot = -1;
    Value constant;
};

struct Procedure {
    std::string name;
    std::string key;
    bool isFunction = false;
    int line = 0;
    int column = 0;
    std::vector<Param> params;
    std::vector<bool> byRef;  // per parameter, as the call path reads it
    Block body;
    std::unordered_map<std::string, Declared> locals;  // parameters, dims and consts
    int frameSize = 0;
    int resultSlot = -1;
};

struct Program {
    std::vector<std::unique_ptr<Procedure>> procedures;
    std::unordered_map<std::string, Procedure*> procedureByKey;
    Block main;
    std::unordered_map<std::string, Declared> globals;
    std::vector<std::string> globalNames;  // by slot
};

}  // namespace zorv::basic
