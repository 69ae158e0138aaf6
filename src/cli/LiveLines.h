#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Console.h"

namespace orvanel::cli {

// The bottom of a terminal as a block of live lines, one for each of several things under
// way (each named by a key), drawn again in place as they change, below the lines that stay.
// The cursor rests at the end of the block's last line. A line longer than the terminal is
// cut, so that each live line keeps to one row; and the block keeps below the terminal's
// height: the live lines that do not fit are counted in its last row instead, and show as
// soon as others leave.
class LiveLines {
public:
    // size: the terminal's, where known.
    LiveLines(std::FILE* terminal, std::optional<platform::TerminalSize> size);

    // Draws the key's live line anew, or adds it below the others.
    void Draw(uint64_t key, const std::string& text);
    // A line that stays, printed above the live lines. When it is a key's, that key's live line
    // stays too, as last drawn, just above it: it leaves the block until drawn again.
    void Print(std::optional<uint64_t> key, const std::string& line);

private:
    using Live = std::pair<uint64_t, std::string>;

    // The rows of the block: the live lines that fit, and below them how many more there are.
    std::vector<std::string> Block() const;
    size_t ShownLines() const;
    // Writes the block anew, from its top row, after the bytes that come first.
    void Redraw(std::string bytes);
    // The text cut to the terminal's width, less one column, at a character's start.
    std::string Fitted(const std::string& text) const;
    void Write(const std::string& bytes);

    std::FILE* terminal_;
    std::optional<size_t> columns_;
    // The most rows the block may take.
    size_t maxRows_;
    // Every live line, in the order first drawn, with the text it shows.
    std::vector<Live> live_;
    // The rows that the block takes on the screen now.
    size_t rows_ = 0;
};

}  // namespace orvanel::cli
