#pragma once

#include <QIcon>

namespace orvanel {

// The program's icon: two bridge pylons joined by a bus line, drawn at every size asked.
QIcon AppIcon();

}  // namespace orvanel
