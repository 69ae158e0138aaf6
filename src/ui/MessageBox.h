#pragma once

#include <string>

#include "window/Window.h"

class QWidget;

namespace orvanel {

// A modal message box over owner (or none), with the text's CRLF line breaks as lines.
MessageResult RunMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                            MessageIcon icon, MessageButtons buttons);

}  // namespace orvanel
