#pragma once

#include "window/Window.h"

namespace orvanel {

// The logic of a dialog with nothing to do but close (an About box): OK (ID 1), Escape or the
// close box end it.
class CloseOnlyLogic : public DialogLogic {
public:
    void OnInitDialog(Window& window) override { window_ = &window; }
    void OnCommand(int id) override {
        if (id == 1) window_->EndDialog();
    }
    void OnTimer(int) override {}
    void OnCancel() override { window_->EndDialog(); }
    void OnMenuCommand(int) override {}

private:
    Window* window_ = nullptr;
};

}  // namespace orvanel
