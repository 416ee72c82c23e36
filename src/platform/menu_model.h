#pragma once
// A popup menu as data: what it lists, which entries carry a mark, and the number each
// entry reports when chosen. The core decides a menu's content; a window only shows it
// and hands the chosen number back, so the rules stay testable without one.

#include <string>
#include <utility>
#include <vector>

namespace zorv {

struct MenuEntry {
    enum class Kind { Action, Separator, Submenu };
    Kind kind = Kind::Action;
    std::string text;      // Windows-1252, as every program text
    int id = 0;            // reported when the entry is chosen (Action only)
    bool checked = false;  // shows a mark
    bool radio = false;    // one of a set of exclusive choices within its menu level
    bool checkable = false;  // an option the entry switches on and off (its mark: checked)
    std::string name;      // a name of its own, when the entry has one (tests find it by it)
    std::vector<MenuEntry> items;  // Submenu only

    static MenuEntry Action(std::string text, int id, bool checked = false) {
        MenuEntry e;
        e.text = std::move(text);
        e.id = id;
        e.checked = checked;
        return e;
    }
    static MenuEntry Option(std::string text, int id, bool checked) {
        MenuEntry e = Action(std::move(text), id, checked);
        e.checkable = true;
        return e;
    }
    static MenuEntry Radio(std::string text, int id, bool checked) {
        MenuEntry e = Action(std::move(text), id, checked);
        e.radio = true;
        return e;
    }
    static MenuEntry Separator() {
        MenuEntry e;
        e.kind = Kind::Separator;
        return e;
    }
    static MenuEntry Submenu(std::string text, std::vector<MenuEntry> items) {
        MenuEntry e;
        e.kind = Kind::Submenu;
        e.text = std::move(text);
        e.items = std::move(items);
        return e;
    }
};

using MenuModel = std::vector<MenuEntry>;

// The id of a menu's closing "cancel" entry; a window reports the same when the menu is
// left without a choice.
inline constexpr int kMenuCancel = -1;

}  // namespace zorv
