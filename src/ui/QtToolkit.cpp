#include "ui/QtToolkit.h"

#include <QEventLoop>

#include "ui/MessageBox.h"
#include "ui/QtDialog.h"

namespace orvanel {

// Runs until the logic ends the window; other top-level windows keep taking input meanwhile,
// as the firmware loader must beside the main window.
void QtToolkit::RunModal(const DialogTemplate& dialog, DialogLogic& logic) {
    QtDialog window(dialog, logic);
    window.Initialize();
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
}

std::unique_ptr<Window> QtToolkit::CreateModeless(const DialogTemplate& dialog, DialogLogic& logic) {
    auto window = std::make_unique<QtDialog>(dialog, logic);
    window->Initialize();
    return window;
}

MessageResult QtToolkit::ShowMessage(const std::string& text, const std::string& title,
                                     MessageIcon icon, MessageButtons buttons) {
    return RunMessageBox(nullptr, text, title, icon, buttons);
}

}  // namespace orvanel
