#pragma once
// What a host adds to the language: libraries of constants, properties and routines.
// A library is filled before compilation and must outlive the engine's runs.

#include "basic/value.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::basic {

class Engine;

// The arguments of one routine call, as the routine sees them. A by-reference parameter
// is the caller's variable itself: assigning to it changes the variable. Valid only
// during the call, on the script thread.
class CallArgs {
public:
    CallArgs(Engine& engine, Value* const* args, std::size_t count) : engine_(engine), args_(args), count_(count) {}
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;

    std::size_t size() const { return count_; }
    Value& operator[](std::size_t i) const { return *args_[i]; }
    Engine& engine() const { return engine_; }

private:
    Engine& engine_;
    Value* const* args_;
    std::size_t count_;
};

// Runs on the script thread. Throws ScriptError to fail the statement that called it.
using Routine = std::function<Value(CallArgs&)>;
using Getter = std::function<Value()>;
using Setter = std::function<void(const Value&)>;

struct LibraryItem {
    enum class Kind : std::uint8_t { Constant, Property, Callable };
    Kind kind = Kind::Constant;
    std::string name;  // as the library spells it
    Value constant;
    Getter get;
    Setter set;             // empty: read-only property
    int minArgs = 0;
    int maxArgs = 0;        // -1: any number from minArgs
    std::vector<bool> byRef;  // per parameter; missing entries are by value
    Routine routine;
};

// Names are matched without case; adding a name twice replaces the first.
class Library {
public:
    explicit Library(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    void addConstant(std::string name, Value value);
    void addProperty(std::string name, Getter get, Setter set = {});
    // A routine with a fixed number of arguments (checked when the script compiles);
    // byRef lists the 0-based positions of by-reference parameters.
    void addRoutine(std::string name, int argCount, Routine routine, std::vector<int> byRef = {});
    // A routine with optional trailing arguments; maxArgs -1 takes any number.
    void addRoutine(std::string name, int minArgs, int maxArgs, Routine routine);

    const LibraryItem* find(std::string_view key) const;  // key: lowerName() of the name
    const std::vector<LibraryItem>& items() const { return items_; }

private:
    void add(LibraryItem item);

    std::string name_;
    std::vector<LibraryItem> items_;
};

// Names compare without case: this is the key form (ASCII letters lowered).
std::string lowerName(std::string_view name);

// The standard function library (strings, conversions, math, dates, arrays) that
// every engine has behind the host's libraries.
const Library& standardLibrary();

}  // namespace zorv::basic
