// A form's main menu: top-level items with their drop-down items; an item
// captioned "-" is a separator line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::forms {

class TMenuItem {
public:
    TMenuItem(std::string name, std::string caption) : name_(std::move(name)), caption_(std::move(caption)) {}
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Caption() const { return caption_; }
    bool IsLine() const { return caption_ == "-"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // Sub-items (not owned), in menu order.
    void Add(TMenuItem& item) { items_.push_back(&item); }
    const std::vector<TMenuItem*>& Items() const { return items_; }

    std::function<void(TMenuItem& sender)> OnClick;
    // The user chooses the item.
    void Click() {
        if (OnClick && enabled_ && !IsLine()) OnClick(*this);
    }

private:
    std::string name_, caption_;
    bool enabled_ = true;
    std::vector<TMenuItem*> items_;
};

class TMainMenu {
public:
    explicit TMainMenu(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    void Add(TMenuItem& item) { items_.push_back(&item); }
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // The item of that name anywhere in the menu, or null.
    TMenuItem* Find(const std::string& name) const;

private:
    std::string name_;
    std::vector<TMenuItem*> items_;
};

}  // namespace corvane::forms
