/*
 * Reads the registry export text into keys and entries, changes values in it and writes it back as
 * text. Parse first brings the text to UTF-8, then files each line under the key above it, with a
 * key of empty path for what comes before the first one. An entry keeps its raw lines beside the
 * parsed name and data: lookups use the parsed parts and Render the raw lines, so SetValue has to
 * fill both. The functions at the end turn numbers into data texts and back without touching a
 * document.
 */
#include "settings/RegistryExport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orvanel {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first, since std::equal would otherwise read past the end of a
    // shorter b. The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it: 0xE9 becomes
// C3 A9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Registry editors write version 5 exports in UTF-16LE; this program writes UTF-8.
std::string ToUtf8(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::string(text.substr(3));
    if (!text.starts_with("\xFF\xFE")) return std::string(text);
    std::string out;
    // Starts after the two bytes of the mark, low byte first. An odd byte at the end is left out.
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        uint32_t unit = static_cast<uint8_t>(text[i]) | (static_cast<uint8_t>(text[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
            const uint32_t low =
                static_cast<uint8_t>(text[i + 2]) | (static_cast<uint8_t>(text[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair into one character: D83D and DE00 give 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of i skips the low half.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// Lines as they stand, a CR before the LF included: a line kept as it was is written back
// unchanged but for its line end.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What a line says: without the CR of a CRLF ending and without surrounding blanks.
std::string_view Content(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return Trimmed(line);
}

// A value line: "name"=data or @=data. Nothing when the line is not one.
std::optional<std::pair<std::string, std::string>> ParseValueLine(std::string_view line) {
    std::string name;
    size_t at = 0;
    if (line.starts_with('@')) {
        at = 1;
    } else if (line.starts_with('"')) {
        // A backslash makes the next character part of the name, so an escaped quote does not end
        // it: "a\"b" is read as a"b.
        for (at = 1; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            name += line[at];
        }
        // The closing quote was never found.
        if (at == line.size()) return std::nullopt;
        ++at;
    } else {
        return std::nullopt;
    }
    if (at == line.size() || line[at] != '=') return std::nullopt;
    return std::pair{name, std::string(line.substr(at + 1))};
}

// The reverse of the unescaping in ParseValueLine; a name written here must read back the same.
std::string QuotedName(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<uint64_t> ReadHex(std::string_view digits, size_t maxDigits) {
    // The limit on digits also prevents overflow: up to 16 digits fit in 64 bits, and the callers
    // allow 8 and 2.
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                        ? c - '0'
                                                        : std::tolower(c) - 'a' + 10);
    }
    return value;
}

}  // namespace

RegistryExport RegistryExport::Parse(std::string_view text) {
    // A new document already holds the key with the empty path, so keys_.back() and keys_.front()
    // are valid from the start.
    RegistryExport document;
    const std::string utf8 = ToUtf8(text);
    const size_t firstEnd = utf8.find('\n');
    // Only the first line decides the line end; text without any line feed keeps the default LF.
    if (firstEnd != std::string::npos && firstEnd > 0 && utf8[firstEnd - 1] == '\r')
        document.lineEnd_ = "\r\n";
    const std::vector<std::string> lines = SplitLines(utf8);
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Content(lines[i]);
        // The header is not stored, because Render writes its own.
        if (!headerSeen && (line == kHeader || line == kOldHeader)) {
            headerSeen = true;
            continue;
        }
        if (line.empty()) {
            // Kept inside a key, since a blank line ends a value's continuation.
            document.keys_.back().entries.push_back(Entry{std::nullopt, "", {lines[i]}});
            continue;
        }
        // Text before the header marks the document damaged, even if a header follows. Empty or
        // blank text does not, so a new file starts undamaged.
        if (!headerSeen) document.damaged_ = true;
        // A line such as [-PATH] is no key here; it is kept as a plain line under the key before
        // it.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' && line[1] != '-') {
            document.keys_.push_back(Key{std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        Entry entry;
        entry.lines.push_back(lines[i]);
        std::string joined(line);
        // Only a value continues, and only into a line that is neither blank nor a key nor
        // another value: a stray backslash must not swallow what follows.
        const bool isValue = ParseValueLine(line).has_value();
        while (isValue && joined.ends_with('\\') && i + 1 < lines.size()) {
            const std::string_view next = Content(lines[i + 1]);
            if (next.empty() || next.front() == '[' || next.front() == '"' || next.front() == '@')
                break;
            joined.pop_back();
            entry.lines.push_back(lines[++i]);
            joined += next;
        }
        // A line that is no value leaves the name empty, which marks it as text to be kept but not
        // looked up.
        if (const auto value = ParseValueLine(joined)) {
            entry.name = value->first;
            entry.data = value->second;
        }
        document.keys_.back().entries.push_back(std::move(entry));
    }
    // Render writes one blank line after each key.
    for (Key& key : document.keys_)
        while (!key.entries.empty() && !key.entries.back().name &&
               Content(key.entries.back().lines.front()).empty())
            key.entries.pop_back();
    return document;
}

// Needs the path itself, unlike HasKey, which also accepts a key below it. The key with the empty
// path is never a match.
const RegistryExport::Key* RegistryExport::FindKey(std::string_view path) const {
    for (const Key& key : keys_)
        if (!key.path.empty() && SameText(key.path, path)) return &key;
    return nullptr;
}

// Adding a key may move the others in the vector, so the reference holds only until the next key
// is added.
RegistryExport::Key& RegistryExport::KeyFor(std::string_view path) {
    for (Key& key : keys_)
        if (!key.path.empty() && SameText(key.path, path)) return key;
    return keys_.emplace_back(Key{std::string(path), {}});
}

bool RegistryExport::HasKey(std::string_view path) const {
    for (const Key& key : keys_) {
        if (key.path.size() < path.size() || key.path.empty()) continue;
        const std::string_view start = std::string_view(key.path).substr(0, path.size());
        // The prefix has to end at a path separator: A\B is there when A\B\C is, but not when only
        // A\BC is.
        if (SameText(start, path) && (key.path.size() == path.size() || key.path[path.size()] == '\\'))
            return true;
    }
    return false;
}

void RegistryExport::KeepOnlyKeysAndValues() {
    // The first key is the one with the empty path, and it has to stay in place, so only its
    // entries go.
    keys_.front().entries.clear();  // nothing before the first key is read
    for (Key& key : keys_)
        std::erase_if(key.entries, [](const Entry& entry) { return !entry.name; });
}

void RegistryExport::AddKey(std::string_view path) { KeyFor(path); }

std::optional<std::string> RegistryExport::ValueData(std::string_view path,
                                                     std::string_view name) const {
    const Key* key = FindKey(path);
    if (key == nullptr) return std::nullopt;
    for (const Entry& entry : key->entries)
        if (entry.name && SameText(*entry.name, name)) return entry.data;
    return std::nullopt;
}

void RegistryExport::SetValue(std::string_view path, std::string_view name,
                              const std::string& data) {
    Key& key = KeyFor(path);
    // The raw line is built from the same name and data, so Render writes what ValueData returns.
    // Replacing the entry also drops any continuation lines of the old value.
    Entry entry{std::string(name), data, {QuotedName(name) + "=" + data}};
    for (Entry& existing : key.entries) {
        if (existing.name && SameText(*existing.name, name)) {
            existing = std::move(entry);
            return;
        }
    }
    key.entries.push_back(std::move(entry));
}

// A kept line loses the CR of its own ending, which the line end of the whole text replaces.
// Where what stays ends in CR itself, only a CRLF ending keeps the line reading as it did.
std::string RegistryExport::Render() const {
    // Always the version 5 header, even when the text read began with the older one.
    std::string text = std::string(kHeader) + lineEnd_ + lineEnd_;
    for (const Key& key : keys_) {
        if (key.path.empty() && key.entries.empty()) continue;
        if (!key.path.empty()) text += "[" + key.path + "]" + lineEnd_;
        for (const Entry& entry : key.entries) {
            for (std::string_view line : entry.lines) {
                if (line.ends_with('\r')) line.remove_suffix(1);
                text.append(line).append(line.ends_with('\r') ? "\r\n" : lineEnd_);
            }
        }
        text += lineEnd_;
    }
    return text;
}

std::string DwordData(uint32_t value) {
    // Six characters of prefix, eight digits and the terminating null take 15 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", value);
    return text;
}

std::string QwordData(uint64_t value) {
    std::string text = "hex(b):";
    for (int i = 0; i < 8; ++i) {
        char byte[4];
        // Lowest byte first, with a comma before each byte but the first: 0x1234 gives 34,12 and
        // then six times 00.
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", static_cast<unsigned>(value >> (8 * i)) & 0xFF);
        text += byte;
    }
    return text;
}

std::optional<uint32_t> ReadDword(std::string_view data) {
    data = Trimmed(data);
    if (data.size() < 6 || !SameText(data.substr(0, 6), "dword:")) return std::nullopt;
    // Fewer than eight digits are accepted too: dword:1f reads as 31. With at most eight, the cast
    // below loses nothing.
    const auto value = ReadHex(Trimmed(data.substr(6)), 8);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<uint64_t> ReadQword(std::string_view data) {
    data = Trimmed(data);
    if (data.size() < 7 || !SameText(data.substr(0, 7), "hex(b):")) return std::nullopt;
    data.remove_prefix(7);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const auto comma = data.find(',');
        // The first seven bytes need a comma after them and the eighth must have none, so seven or
        // nine bytes are refused.
        if ((comma == std::string_view::npos) != (i == 7)) return std::nullopt;
        const auto byte = ReadHex(Trimmed(data.substr(0, comma)), 2);
        if (!byte) return std::nullopt;
        // The byte is already 64 bits wide, so the shift by up to 56 keeps its bits.
        value |= *byte << (8 * i);
        if (comma != std::string_view::npos) data.remove_prefix(comma + 1);
    }
    return value;
}

}  // namespace orvanel
