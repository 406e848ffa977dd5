/*
 * Looks up a menu item by name anywhere in the menu tree.
 */
#include "ui/forms/menus.h"

namespace corvane::forms {

namespace {

// Depth first, in menu order, each item before its sub-items, so with duplicate names the first
// one met wins.
TMenuItem* FindIn(const std::vector<TMenuItem*>& items, const std::string& name) {
    for (TMenuItem* item : items) {
        if (item->Name() == name) return item;
        if (TMenuItem* found = FindIn(item->Items(), name)) return found;
    }
    return nullptr;
}

}  // namespace

TMenuItem* TMainMenu::Find(const std::string& name) const { return FindIn(items_, name); }

}  // namespace corvane::forms
