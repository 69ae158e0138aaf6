#pragma once

// The text format that registry editors export, which the settings file keeps so that other
// software (and a person) can read the values:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Velmora\Orvanel]
//   "port"=dword:0000130c
//   "busId"=hex(b):05,00,d6,fd,6c,65,56,00
//
// A dword is 32 bits as eight hex digits; hex(b) is a 64-bit number as eight bytes, least
// significant first. Key paths and value names compare without regard to case. A value
// line may continue on the next line after a trailing backslash.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel {

// An export held line by line: everything it held is written back as it was, except the
// values that were set, so values and keys that this program does not know are kept.
class RegistryExport {
public:
    // Reads UTF-8 (with or without a byte-order mark) or UTF-16LE with its mark, LF or CRLF.
    static RegistryExport Parse(std::string_view text);

    // The text held something, but not an export (no header line): writing it back would
    // replace a file that is not ours to rewrite.
    bool damaged() const { return damaged_; }
    // Drops every line that is neither a key nor one of its values, so that a damaged text
    // is written back without what could not be read.
    void KeepOnlyKeysAndValues();

    // True when the key or any key below it is there.
    bool HasKey(std::string_view path) const;
    void AddKey(std::string_view path);
    // The value's data, the text after "=" (continuations joined); nothing when absent.
    std::optional<std::string> ValueData(std::string_view path, std::string_view name) const;
    // Creates the key when needed and replaces or appends the value.
    void SetValue(std::string_view path, std::string_view name, const std::string& data);

    // Every line ends as the text's first line did: CRLF, as registry editors write, or LF.
    std::string Render() const;

private:
    struct Entry {
        std::optional<std::string> name;  // a value's name; none for a line kept as it was
        std::string data;
        std::vector<std::string> lines;   // the entry as it stands in the text
    };
    struct Key {
        std::string path;  // empty for the lines before the first key
        std::vector<Entry> entries;
    };

    const Key* FindKey(std::string_view path) const;
    Key& KeyFor(std::string_view path);

    bool damaged_ = false;
    std::string lineEnd_ = "\n";
    std::vector<Key> keys_{Key{}};
};

// The data texts of the two number types, and their readings. A reading is nothing when the
// data is not of that type or not well formed.
std::string DwordData(uint32_t value);
std::string QwordData(uint64_t value);
std::optional<uint32_t> ReadDword(std::string_view data);
std::optional<uint64_t> ReadQword(std::string_view data);

}  // namespace orvanel
