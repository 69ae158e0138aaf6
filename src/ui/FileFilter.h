#pragma once

#include <QString>

#include <string>

namespace orvanel {

// A file filter of the window interface ("Name (*.ext)|*.ext|All files (*.*)|*.*||") as a
// Qt file dialog takes it ("Name (*.ext);;All files (*)"). Qt reads the patterns from the
// parentheses, and "*.*" would pass over every file without a dot, so it becomes "*".
QString QtFileFilter(const std::string& filter);

}  // namespace orvanel
