/*
 * Turns the text of an apply file into wanted bridges and gathers the reasons it cannot be taken,
 * so that the user sees them together. Only text that is not JSON, or JSON that is not an array,
 * ends the reading early. Each object passes MacOf and then FieldErrors, which holds its fields
 * against kFieldRules; the rules between entries are checked last, over the entries that passed.
 * The planning that follows converts field values without testing their types again, so it depends
 * on the checks made here.
 */
#include "cli/ApplyFile.h"

#include <algorithm>
#include <optional>

#include "bridges/BridgeEntry.h"
#include "cli/MacArgument.h"
#include "platform/Ipv4.h"

namespace orvanel::cli {

namespace {

enum class FieldType { Text, Address, Flag, WholeNumber, WholeNumberOrNull };

struct FieldRule {
    const char* name;
    FieldType type;
};

// Every field that show --json prints, beside "mac".
constexpr FieldRule kFieldRules[] = {
    {"address", FieldType::Address},
    {"interface", FieldType::Text},
    {"interfaceAddress", FieldType::Address},
    {"protocol", FieldType::Text},
    {"bus", FieldType::WholeNumberOrNull},
    {"bitRate", FieldType::WholeNumber},
    {"active", FieldType::Flag},
    {"staticIp", FieldType::Address},
    {"staticIpEnabled", FieldType::Flag},
    {"firmwareVersion", FieldType::Text},
    {"firmwareBuild", FieldType::WholeNumber},
};

// Tells whether a value has the JSON type that its field's rule asks for. Nothing is converted
// between types: the string "3" is no whole number, and neither is 3.0, which JSON parsing keeps
// as a floating-point value.
bool HasType(const nlohmann::json& value, FieldType type) {
    switch (type) {
        case FieldType::Text:
            return value.is_string();
        case FieldType::Address:
            // The string test has to come first, as get<std::string> throws on any other type. The
            // parse makes sure that a wanted address can be parsed again when the plan is made.
            return value.is_string() && platform::ParseIpv4(value.get<std::string>());
        case FieldType::Flag:
            return value.is_boolean();
        case FieldType::WholeNumber:
            return value.is_number_integer();
        case FieldType::WholeNumberOrNull:
            // A bus may be null because a bridge of an unrecognised protocol has no bus number;
            // the file may repeat that.
            return value.is_number_integer() || value.is_null();
    }
    return false;
}

const char* TypeName(FieldType type) {
    switch (type) {
        case FieldType::Text:
            return "a string";
        case FieldType::Address:
            return "an IPv4 address as a string";
        case FieldType::Flag:
            return "true or false";
        case FieldType::WholeNumber:
            return "a whole number";
        case FieldType::WholeNumberOrNull:
            return "a whole number or null";
    }
    return "";
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Why the object's fields cannot be taken, one text each: unknown names and wrong types.
std::vector<std::string> FieldErrors(const nlohmann::json& object) {
    std::vector<std::string> errors;
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        const nlohmann::json& value = item.value();
        // ReadWantedBench passes the whole object, and MacOf has already judged this field;
        // without the skip it would be reported as unknown.
        if (name == "mac") continue;
        const auto* rule = std::find_if(std::begin(kFieldRules), std::end(kFieldRules),
                                        [&name](const FieldRule& r) { return name == r.name; });
        if (rule == std::end(kFieldRules))
            errors.push_back("unknown field " + Quoted(name));
        else if (!HasType(value, rule->type))
            errors.push_back(Quoted(name) + " must be " + TypeName(rule->type) + ", not " +
                             value.dump());
    }
    return errors;
}

// The exception's text without the library's tag, such as "[json.exception.parse_error.101] ".
std::string ParseErrorText(const nlohmann::json::exception& e) {
    const std::string text = e.what();
    const size_t tagEnd = text.find("] ");
    // The cut falls after the first "] ", two characters long; a text without one is kept whole.
    return tagEnd == std::string::npos ? text : text.substr(tagEnd + 2);
}

// The object's bridge, or the reason its "mac" cannot be taken.
std::optional<uint64_t> MacOf(const nlohmann::json& object, std::string& error) {
    const auto mac = object.find("mac");
    if (mac == object.end()) {
        error = "no \"mac\"";
        return std::nullopt;
    }
    // A "mac" that is not a string never reaches ParseMac; it ends in the same error as a string
    // that does not parse, with the value shown as the file has it.
    const auto parsed = mac->is_string() ? ParseMac(mac->get<std::string>()) : std::nullopt;
    if (!parsed) error = "\"mac\" must be a MAC such as \"00-50-C2-00-00-21\", not " + mac->dump();
    return parsed;
}

std::string EntryName(size_t entry) {
    return "entry " + std::to_string(entry);
}

// "entry 2 (00-50-C2-00-00-22)"
std::string EntryName(const WantedBridge& bridge) {
    return EntryName(bridge.entry) + " (" + MacText(bridge.mac) + ")";
}

// The file's rules across its entries: a bridge named once, and at most one made active.
void CheckAcrossEntries(WantedBench& bench) {
    const WantedBridge* active = nullptr;
    for (auto it = bench.bridges.begin(); it != bench.bridges.end(); ++it) {
        // The search stops short of the entry itself, so finding nothing returns it. If entries 1
        // and 3 name one bridge, only entry 3 gets the error, which points back to entry 1.
        const auto earlier = std::find_if(bench.bridges.begin(), it,
                                          [it](const WantedBridge& b) { return b.mac == it->mac; });
        if (earlier != it)
            bench.errors.push_back(EntryName(*it) + ": the same bridge as " +
                                   EntryName(earlier->entry));
        // value() would throw on a field that is not a boolean; the entries in bench.bridges have
        // had their types checked. An entry without the field counts as not made active.
        if (it->fields.value("active", false)) {
            if (active)
                bench.errors.push_back(EntryName(*it) + ": \"active\": true, as " +
                                       EntryName(active->entry) +
                                       " already says: only one bridge is the active one");
            // Moves on to the latest one, so a third active entry is reported against the second.
            // The pointer holds because the vector does not grow during this loop.
            active = &*it;
        }
    }
}

}  // namespace

WantedBench ReadWantedBench(const std::string& text) {
    WantedBench bench;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // a parse error, or a number beyond a double
        bench.errors.push_back("not JSON: " + ParseErrorText(e));
        return bench;
    }
    if (!document.is_array()) {
        bench.errors.push_back("not a JSON array of bridges, but " +
                               std::string(document.type_name()));
        return bench;
    }
    for (size_t i = 0; i < document.size(); ++i) {
        const nlohmann::json& object = document[i];
        // Counted from 1 for the messages: document[0] is "entry 1".
        const size_t entry = i + 1;
        if (!object.is_object()) {
            bench.errors.push_back(EntryName(entry) + ": not an object, but " +
                                   std::string(object.type_name()));
            continue;
        }
        std::string macError;
        const auto mac = MacOf(object, macError);
        if (!mac) {
            bench.errors.push_back(EntryName(entry) + ": " + macError);
            continue;
        }
        // The fields are a copy of the object, so taking "mac" out of them leaves the document as
        // it was.
        WantedBridge bridge{entry, *mac, object};
        bridge.fields.erase("mac");
        const std::vector<std::string> errors = FieldErrors(object);
        for (const std::string& error : errors)
            bench.errors.push_back(EntryName(bridge) + ": " + error);
        // An entry with a field error is left out, so CheckAcrossEntries does not compare it with
        // the others. The bridges that passed stay in the result beside the errors, so a caller
        // has to look at errors before using them.
        if (errors.empty()) bench.bridges.push_back(std::move(bridge));
    }
    CheckAcrossEntries(bench);
    return bench;
}

}  // namespace orvanel::cli
