/*
 * Shows a modal Qt message box and returns the user's answer in the program's own terms.
 * RunMessageBox maps the icon and the button set through the two ToQt overloads, blocks in exec
 * until the box closes, and maps the button pressed back.
 */
#include "ui/MessageBox.h"

#include <QMessageBox>

namespace orvanel {

namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return QMessageBox::Ok;
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

}  // namespace

MessageResult RunMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                            MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(ToQt(icon), QString::fromStdString(title),
                    QString::fromStdString(text).replace("\r\n", "\n"), ToQt(buttons), owner);
    // Enter pressed without reading the question answers No, so that Yes takes a deliberate
    // choice.
    if (buttons == MessageButtons::YesNo) box.setDefaultButton(QMessageBox::No);
    switch (box.exec()) {
        case QMessageBox::Ok: return MessageResult::Ok;
        case QMessageBox::Yes: return MessageResult::Yes;
        case QMessageBox::No: return MessageResult::No;
        // Takes Cancel and whatever other code exec may return.
        default: return MessageResult::Cancel;
    }
}

}  // namespace orvanel
