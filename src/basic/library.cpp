/*
 * Keeps library items in insertion order and finds them by name without regard to case. Each add*
 * helper fills a LibraryItem of one kind and passes it to add(), which replaces any item whose
 * name matches ignoring case, or else appends. standardLibrary() builds the shared standard
 * library once, on first use, from the text and math/date registration functions.
 */
#include "basic/library.h"

#include "basic/stdlib_parts.h"

namespace zorv::basic {

// Only ASCII A-Z are lowered, so the result always has the input's length. Other bytes pass
// through unchanged.
std::string lowerName(std::string_view s) {
    std::string k;
    k.reserve(s.size());
    for (char c : s) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return k;
}

// A linear scan. A replacement takes over the old item's position in items() and brings its own
// spelling of the name.
void Library::add(LibraryItem item) {
    std::string key = lowerName(item.name);
    for (auto& existing : items_) {
        if (lowerName(existing.name) == key) {
            existing = std::move(item);
            return;
        }
    }
    items_.push_back(std::move(item));
}

void Library::addConstant(std::string name, Value value) {
    LibraryItem item;
    item.kind = LibraryItem::Kind::Constant;
    item.name = std::move(name);
    item.constant = std::move(value);
    add(std::move(item));
}

void Library::addProperty(std::string name, Getter get, Setter set) {
    LibraryItem item;
    item.kind = LibraryItem::Kind::Property;
    item.name = std::move(name);
    item.get = std::move(get);
    item.set = std::move(set);
    add(std::move(item));
}

// Sets minArgs equal to maxArgs. Positions outside 0..argCount-1 are ignored. byRef grows only to
// the highest listed position: {2} with argCount 3 gives {false, false, true}, and later positions
// stay by value.
void Library::addRoutine(std::string name, int argCount, Routine routine, std::vector<int> byRef) {
    LibraryItem item;
    item.kind = LibraryItem::Kind::Callable;
    item.name = std::move(name);
    item.minArgs = item.maxArgs = argCount;
    item.routine = std::move(routine);
    for (int i : byRef) {
        if (i < 0 || i >= argCount) continue;
        if (item.byRef.size() <= static_cast<std::size_t>(i)) item.byRef.resize(static_cast<std::size_t>(i) + 1);
        item.byRef[static_cast<std::size_t>(i)] = true;
    }
    add(std::move(item));
}

void Library::addRoutine(std::string name, int minArgs, int maxArgs, Routine routine) {
    LibraryItem item;
    item.kind = LibraryItem::Kind::Callable;
    item.name = std::move(name);
    item.minArgs = minArgs;
    item.maxArgs = maxArgs;
    item.routine = std::move(routine);
    add(std::move(item));
}

// key must already be in lowerName() form, so a key with capitals never matches. The length test
// skips lowerName() for most items, since lowering keeps the length.
const LibraryItem* Library::find(std::string_view key) const {
    for (const auto& item : items_) {
        if (item.name.size() != key.size()) continue;
        if (lowerName(item.name) == key) return &item;
    }
    return nullptr;
}

// A function-local static, so it is built once even when first reached from several threads.
const Library& standardLibrary() {
    static const Library lib = [] {
        Library l("standard");
        addTextFunctions(l);
        addMathDateFunctions(l);
        return l;
    }();
    return lib;
}

}  // namespace zorv::basic
