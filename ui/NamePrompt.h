// The small window that asks for a set's name: a line of text, a box with
// the name, OK and Cancel.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "BaseWindow.h"

class NamePrompt : public BaseWindow<NamePrompt> {
public:
    enum class Purpose { NewSet, RenameSet };

    // Asks over `owner`, which takes no input meanwhile, with `initial` in
    // the box, selected. The text typed on OK (or Enter); nullopt on Cancel,
    // Esc or closing.
    static std::optional<std::string> Ask(HWND owner, Purpose purpose, const std::string& initial);

private:
    friend class BaseWindow<NamePrompt>;
    explicit NamePrompt(Purpose purpose);

    void RunUntilClosed();
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND owner_ = nullptr;
    bool closed_ = false;
    std::optional<std::string> answer_;
};
