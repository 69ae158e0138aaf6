#include "QtToolkit.h"

#include "MessageBox.h"
#include "QtDialog.h"

namespace orvanel {

void QtToolkit::RunModal(const DialogTemplate& dialog, DialogLogic& logic) {
    QtDialog window(dialog, logic);
    window.Initialize();
    window.exec();
}

MessageResult QtToolkit::ShowMessage(const std::string& text, const std::string& title,
                                     MessageIcon icon, MessageButtons buttons) {
    return RunMessageBox(nullptr, text, title, icon, buttons);
}

}  // namespace orvanel
