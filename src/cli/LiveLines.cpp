#include "cli/LiveLines.h"

#include <algorithm>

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

void LiveLines::Draw(uint64_t key, const std::string& text) {
    const std::string fitted = Fitted(text);
    const auto row = std::ranges::find(live_, key, &std::pair<uint64_t, std::string>::first);
    if (row == live_.end()) {
        Write((live_.empty() ? "" : "\n") + ("\r" + kClearRow) + fitted);
        live_.emplace_back(key, fitted);
        return;
    }
    const auto below = static_cast<size_t>(live_.end() - row - 1);
    Write(RowsUp(below) + "\r" + kClearRow + fitted + RowsDown(below));
    row->second = fitted;
}

// The block is written anew from its top row: the key's live line, the new line, then the
// other live lines. The key's line already shows at the top when it is the top row, so the
// writing starts below it; what the block showed from there down is cleared first, since the
// new line may take two rows of a narrow terminal.
void LiveLines::Print(std::optional<uint64_t> key, const std::string& line) {
    if (live_.empty()) return Write(line + "\n");
    const bool keyOnTop = key && live_.front().first == *key;
    std::string bytes = RowsUp(live_.size() - 1) + (keyOnTop ? "\n" : "\r");
    if (live_.size() > (keyOnTop ? 1 : 0)) bytes += kClearDown;
    std::vector<std::pair<uint64_t, std::string>> others;
    for (const auto& row : live_) {
        if (!key || row.first != *key)
            others.push_back(row);
        else if (!keyOnTop)
            bytes += row.second + "\n";
    }
    bytes += line + "\n";
    for (size_t i = 0; i < others.size(); ++i) bytes += (i > 0 ? "\n" : "") + others[i].second;
    Write(bytes);
    live_ = std::move(others);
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
