// Shows the main window or the loader window with the contents a user sees while working with
// them, for the pictures of the Windows build: "window_preview main|loader FRAME-FILE". Once
// the window is shown, FRAME-FILE gets its frame on the screen, "left top width height". The
// program ends when the window is closed, or after a minute.

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/DialogTemplates.h"
#include "app/MainWindowControls.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "win32/Win32Dialog.h"

namespace orvanel {
namespace {

constexpr int kEndTimer = 99;
constexpr int kEndAfterMs = 60000;
constexpr int kShownTimer = 98;

// Ends on the close box or the timer, and writes the frame once the window is up.
class PreviewLogic : public DialogLogic {
public:
    explicit PreviewLogic(std::string frameFile) : frameFile_(std::move(frameFile)) {}
    void OnInitDialog(Window& window) override {
        window_ = &window;
        window.StartTimer(kEndTimer, kEndAfterMs);
        window.StartTimer(kShownTimer, 200);
    }
    void OnCommand(int) override {}
    void OnTimer(int id) override {
        if (id == kEndTimer) return window_->EndDialog();
        window_->StopTimer(kShownTimer);
        const WindowRect frame = window_->Placement().restored;
        if (FILE* out = std::fopen(frameFile_.c_str(), "w")) {
            std::fprintf(out, "%d %d %d %d\n", static_cast<int>(frame.left),
                         static_cast<int>(frame.top), static_cast<int>(frame.right - frame.left),
                         static_cast<int>(frame.bottom - frame.top));
            std::fclose(out);
        }
    }
    void OnCancel() override { window_->EndDialog(); }
    void OnMenuCommand(int) override {}

private:
    std::string frameFile_;
    Window* window_ = nullptr;
};

void FillMainWindow(Window& window) {
    window.AddMenuItem(kAboutCommand, kAboutMenuText);
    window.SetLineHeight(kBridgeList, 16);
    for (const char* line :
         {"MAC: 02-56-4C-00-01-01, ACTIVE", "MAC: 02-56-4C-00-01-02", "MAC: 02-56-4C-00-01-03"})
        window.InsertLine(kBridgeList, -1, line);
    window.Select(kBridgeList, 2);
    window.SetText(kBridgeMacEdit, "02-56-4C-00-01-03");
    window.SetAddress(kBridgeAddressIp, 0x1764'33C6);   // 198.51.100.23
    window.SetAddress(kLocalInterfaceIp, 0x0164'33C6);  // 198.51.100.1
    window.SetAddress(kStaticIpAddress, 0x3264'33C6);   // 198.51.100.50
    window.Enable(kStaticIpCheck, true);
    window.Enable(kStoreStaticIpButton, true);
    window.SetChecked(kStaticIpCheck, true);
    window.SetText(kProtocolVersionEdit, "2.00");
    window.SetText(kBusNumberEdit, "5");
    window.Select(kBitRateCombo, 4);
    window.SetText(kFirmwareVersionEdit, "1.03 (815)");
}

void FillLoader(Window& window) {
    window.SetText(kFileNameEdit, "C:\\Firmware\\bridge-1.04.kbf");
    window.SetAddress(kTemporaryAddressIp, 0x8271'00CB);  // 203.0.113.130
    window.Enable(kLoadButton, true);
    window.SetText(kLoadButton, "Abort");
    window.SetProgressRange(kProgressBar, 512);
    window.SetProgressPosition(kProgressBar, 200);
    window.SetText(kStatusText, "Loading, block 200/512");
}

}  // namespace
}  // namespace orvanel

int main(int argc, char** argv) {
    using namespace orvanel;
    if (argc != 3) {
        std::fputs("usage: window_preview main|loader FRAME-FILE\n", stderr);
        return 2;
    }
    const std::string which = argv[1];
    PreviewLogic logic(argv[2]);
    Win32Dialog window(which == "main" ? MainWindowTemplate() : LoaderTemplate(), logic);
    window.Initialize();
    which == "main" ? FillMainWindow(window) : FillLoader(window);
    window.RunUntilEnded();
    return 0;
}
