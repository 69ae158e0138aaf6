#include "cli/LiveLines.h"

#include <algorithm>
#include <limits>

namespace orvanel::cli {

namespace {

const std::string kClearRow = "\033[K";
const std::string kClearDown = "\033[J";

std::string RowsUp(size_t rows) {
    return rows == 0 ? "" : "\033[" + std::to_string(rows) + "A";
}

std::string RowsDown(size_t rows) {
    return rows == 0 ? "" : "\033[" + std::to_string(rows) + "B";
}

}  // namespace

// One row of the terminal stays above the block, for the lines that stay; and the block keeps
// at least one live line beside the row that counts the others.
LiveLines::LiveLines(std::FILE* terminal, std::optional<platform::TerminalSize> size)
    : terminal_(terminal),
      columns_(size ? std::optional(size->columns) : std::nullopt),
      maxRows_(size ? std::max<size_t>(size->rows, 3) - 1 : std::numeric_limits<size_t>::max()) {}

// A live line that does not show only changes its text: the last row counts it already.
void LiveLines::Draw(uint64_t key, const std::string& text) {
    const std::string fitted = Fitted(text);
    const auto live = std::ranges::find(live_, key, &Live::first);
    if (live == live_.end()) {
        live_.emplace_back(key, fitted);
        if (live_.size() > maxRows_) return Redraw(RowsUp(rows_ - 1) + "\r" + kClearDown);
        Write((rows_ == 0 ? "" : "\n") + ("\r" + kClearRow) + fitted);
        rows_ = live_.size();
        return;
    }
    live->second = fitted;
    const auto row = static_cast<size_t>(live - live_.begin());
    if (row >= ShownLines()) return;
    const size_t below = rows_ - row - 1;
    Write(RowsUp(below) + "\r" + kClearRow + fitted + RowsDown(below));
}

// The block is written anew from its top row: the key's live line, the new line, then the
// other live lines. The key's line already shows at the top when it is the top row, so the
// writing starts below it; what the block showed from there down is cleared first, since the
// new line may take two rows of a narrow terminal.
void LiveLines::Print(std::optional<uint64_t> key, const std::string& line) {
    const auto live = key ? std::ranges::find(live_, *key, &Live::first) : live_.end();
    const bool keyOnTop = rows_ > 0 && live == live_.begin();
    std::string bytes;
    if (rows_ > 0) bytes = RowsUp(rows_ - 1) + (keyOnTop ? "\n" : "\r");
    if (rows_ > (keyOnTop ? 1 : 0)) bytes += kClearDown;
    if (live != live_.end()) {
        if (!keyOnTop) bytes += live->second + "\n";
        live_.erase(live);
    }
    Redraw(bytes + line + "\n");
}

std::vector<std::string> LiveLines::Block() const {
    std::vector<std::string> rows;
    for (size_t i = 0; i < ShownLines(); ++i) rows.push_back(live_[i].second);
    if (ShownLines() < live_.size())
        rows.push_back(Fitted("... and " + std::to_string(live_.size() - ShownLines()) + " more"));
    return rows;
}

size_t LiveLines::ShownLines() const {
    return live_.size() <= maxRows_ ? live_.size() : maxRows_ - 1;
}

void LiveLines::Redraw(std::string bytes) {
    const std::vector<std::string> block = Block();
    for (size_t i = 0; i < block.size(); ++i) bytes += (i > 0 ? "\n" : "") + block[i];
    rows_ = block.size();
    Write(bytes);
}

std::string LiveLines::Fitted(const std::string& text) const {
    if (!columns_ || text.size() < *columns_) return text;
    size_t length = *columns_ > 0 ? *columns_ - 1 : 0;
    // Not within a character that UTF-8 writes in several bytes.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

void LiveLines::Write(const std::string& bytes) {
    std::fputs(bytes.c_str(), terminal_);
    std::fflush(terminal_);
}

}  // namespace orvanel::cli
