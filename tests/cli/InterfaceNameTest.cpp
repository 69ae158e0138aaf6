#include <algorithm>
#include <functional>

#include "cli/CliLab.h"

namespace orvanel::test {
namespace {

// The PC's link to the bridges under a name that the system took as given: an interface name
// may hold any byte but '/', ':' and blanks.
class InterfaceName : public CliLab {
protected:
    void RenameLinkToBridges(const std::string& name) {
        lab.Rename(pc, "va0", name);
        lab.WaitForCarriers();
        StartBridges({kBridgeA});
    }
};

// A name that is not UTF-8 (here with a Latin-1 byte) reaches JSON with U+FFFD in its place.
struct JsonCase {
    const char* name;
    std::vector<std::string> arguments;
    // The interface's name in the command's document.
    std::function<nlohmann::json(const nlohmann::json&)> interfaceName;
};

void PrintTo(const JsonCase& c, std::ostream* out) {
    *out << c.name;
}

class NotUtf8 : public InterfaceName, public testing::WithParamInterface<JsonCase> {};

TEST_P(NotUtf8, IsReplacedInJson) {
    RenameLinkToBridges("va\xE9");
    const CliRun run = Run(GetParam().arguments);
    ASSERT_EQ(run.status, 0) << testing::PrintToString(run.errors);
    EXPECT_EQ(GetParam().interfaceName(run.Json()), "va\xEF\xBF\xBD");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NotUtf8,
    testing::Values(JsonCase{"List",
                             {"list", "--json"},
                             [](const nlohmann::json& d) { return d.at(0).at("interface"); }},
                    JsonCase{"Show",
                             {"show", kMacA, "--json"},
                             [](const nlohmann::json& d) { return d.at("interface"); }},
                    JsonCase{"Interfaces",
                             {"interfaces", "--json"},
                             [](const nlohmann::json& d) {
                                 for (const auto& i : d)
                                     if (i.at("address") == "198.51.100.1") return i.at("name");
                                 return nlohmann::json();
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A name with control characters, here the terminal's escape sequence for reverse video, is
// printed with them escaped: it cannot drive the terminal.
struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlCharacters : public InterfaceName, public testing::WithParamInterface<LineCase> {};

TEST_P(ControlCharacters, AreEscapedInLines) {
    RenameLinkToBridges("ve\x1B[7m");
    const CliRun run = Run(GetParam().arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), GetParam().line), run.lines.end())
        << testing::PrintToString(run.lines);
    for (const std::string& line : run.lines)
        EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ControlCharacters,
    testing::Values(LineCase{"Interfaces",
                             {"interfaces"},
                             "ve\\x1B[7m 198.51.100.1 netmask 255.255.255.0  joined  bridges " +
                                 kMacA},
                    LineCase{"List",
                             {"list"},
                             kMacA + "  address 198.51.100.3  interface ve\\x1B[7m 198.51.100.1"
                                     "  protocol 2.00  bus 5  bit rate 250 kbps"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel::test
