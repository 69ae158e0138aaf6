#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::cli {

// The bottom of a terminal as a block of live lines, one for each of several things under
// way (each named by a key), drawn again in place as they change, below the lines that stay.
// The cursor rests at the end of the block's last line. A line longer than the terminal is
// cut, so that each live line keeps to one row.
class LiveLines {
public:
    // columns: the terminal's width, where known.
    LiveLines(std::FILE* terminal, std::optional<size_t> columns)
        : terminal_(terminal), columns_(columns) {}

    // Draws the key's live line anew, or adds it below the others.
    void Draw(uint64_t key, const std::string& text);
    // A line that stays, printed above the live lines. When it is a key's, that key's live line
    // stays too, as last drawn, just above it: it leaves the block until drawn again.
    void Print(std::optional<uint64_t> key, const std::string& line);

private:
    // The text cut to the terminal's width, less one column, at a character's start.
    std::string Fitted(const std::string& text) const;
    void Write(const std::string& bytes);

    std::FILE* terminal_;
    std::optional<size_t> columns_;
    // The block from its top row, with the text each row shows.
    std::vector<std::pair<uint64_t, std::string>> live_;
};

}  // namespace orvanel::cli
