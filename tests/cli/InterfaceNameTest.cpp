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

}  // namespace
}  // namespace orvanel::test
