/*
 * Sources the bash completion script in a fresh bash, sets the variables bash would set on a Tab
 * press, and compares what the completion function offers with an expected list, order included.
 * Complete does this for each test, so no terminal is involved. The table covers commands, options
 * and option values; the two tests after it cover remembered MACs and file names. Those depend on
 * the configuration folder given as XDG_CONFIG_HOME: a test first fills it, through a run of list
 * or by hand, and then passes the same folder to Complete.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/NetLab.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"
#include "support/TemporaryFolder.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

// The words of a command line typed so far, the last one being completed: what the bash
// completion of orvanelctl offers, as COMPREPLY holds it after the completion function ran.
std::vector<std::string> Complete(const std::vector<std::string>& words,
                                  const std::string& configHome) {
    // The lone _ at the end becomes $0 of the inner bash, so that "$@" starts with orvanelctl, as
    // COMP_WORDS must. COMP_CWORD is the index of the last word: for orvanelctl up, $# is 2 and
    // the index 1. COMPLETION_FILE must be a string literal, since it is joined to its neighbours
    // at compile time.
    std::string command = "XDG_CONFIG_HOME='" + configHome +
                          "' bash -c 'source " COMPLETION_FILE
                          "; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _orvanelctl; "
                          "printf \"%s\\n\" \"${COMPREPLY[@]}\"' _";
    // The quotes keep an empty last word as an argument of its own; without them the word before
    // it would be the one completed. A word must not hold a single quote itself, which would end
    // the quoting.
    for (const std::string& word : words) command += " '" + word + "'";
    std::FILE* output = popen(command.c_str(), "r");
    std::vector<std::string> offered;
    std::array<char, 256> line{};
    // A line of more than 255 characters would arrive in pieces and count as several offers.
    while (std::fgets(line.data(), line.size(), output)) {
        std::string text = line.data();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // With an empty COMPREPLY, printf still prints one bare newline. Skipping it makes
        // "nothing offered" an empty vector.
        if (!text.empty()) offered.push_back(text);
    }
    pclose(output);
    return offered;
}

struct CompletionCase {
    const char* name;
    // Starts with the program's name and ends with the word being completed, which may be empty.
    std::vector<std::string> words;
    std::vector<std::string> offered;
};

// googletest finds this by argument-dependent lookup; without it a failure would show the case as
// raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* out) {
    *out << c.name;
}

class Completion : public testing::TestWithParam<CompletionCase> {
protected:
    // Keeps the MACs and settings of whoever runs the tests out of the results.
    test::TemporaryFolder folder;
};

TEST_P(Completion, OffersWhatFitsTheWordsTyped) {
    EXPECT_EQ(Complete(GetParam().words, folder.path()), GetParam().offered);
}

// Expected offers stand in the order in which the completion gives them, so a reordering there
// fails here too. The name of a case becomes part of the test's name and must be unique, of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, Completion,
    testing::Values(CompletionCase{"Command", {"orvanelctl", "up"}, {"upgrade"}},
                    CompletionCase{"EveryCommand",
                                   {"orvanelctl", ""},
                                   {"list", "show", "set", "interfaces", "doctor", "activate",
                                    "upgrade", "apply", "--help", "--version"}},
                    CompletionCase{"UpgradeOption",
                                   {"orvanelctl", "upgrade", "fw.kbf", "00-50-C2-00-00-21", "--te"},
                                   {"--temp-ip"}},
                    CompletionCase{"UpgradeOptionsOfABench",
                                   {"orvanelctl", "upgrade", "fw.kbf", "--ma"},
                                   {"--max-failures", "--manual"}},
                    CompletionCase{"DoctorOptions",
                                   {"orvanelctl", "doctor", "--"},
                                   {"--wait", "--json", "--verbose", "--help"}},
                    CompletionCase{"CommonOptions",
                                   {"orvanelctl", "show", "--"},
                                   {"--json", "--verbose", "--help"}},
                    CompletionCase{"ProtocolValue",
                                   {"orvanelctl", "set", "00-50-C2-00-00-21", "--protocol", ""},
                                   {"1.00", "2.00"}},
                    CompletionCase{"ApplyOption",
                                   {"orvanelctl", "apply", "bench.json", "--ch"},
                                   {"--check"}},
                    // A value of the user's own: nothing to offer, not even an option.
                    CompletionCase{"WaitValue", {"orvanelctl", "upgrade", "--wait", "-"}, {}},
                    CompletionCase{"ParallelValue", {"orvanelctl", "upgrade", "--parallel", "-"}, {}},
                    CompletionCase{"UnknownCommand", {"orvanelctl", "frobnicate", "--"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The MACs that orvanelctl heard last: a list run in a private network with two simulated
// bridges writes them down, and completion offers them where a MAC goes, and an image file
// first for upgrade.
TEST(CompletionOfMacs, OffersTheBridgesHeardLast) {
    test::NetLab lab;
    test::NetNamespace& pc = lab.AddHost();
    test::NetNamespace& bridgesHost = lab.AddHost();
    // second is the device at the bridges' end of the link, needed to give that host another
    // address for the second bridge.
    const std::string device =
        lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24").second;
    bridgesHost.Ip("addr add 198.51.100.3/24 dev " + device);
    lab.WaitForCarriers();
    const auto bridges =
        test::StartBridges(bridgesHost, {"mac=00-50-C2-00-00-21,address=198.51.100.2",
                                         "mac=00-50-C2-00-00-22,address=198.51.100.3"});
    test::TemporaryFolder folder;
    test::SpawnedProcess list(
        pc, {"env", "XDG_CONFIG_HOME=" + folder.path(), ORVANELCTL, "list", "--wait", "1"});
    // An assertion, because the expectations below need the list of MACs that this run leaves in
    // the folder.
    ASSERT_EQ(list.WaitForExit(10s), 0);

    const std::vector<std::string> macs = {"00-50-C2-00-00-21", "00-50-C2-00-00-22"};
    EXPECT_EQ(Complete({"orvanelctl", "show", "00-50"}, folder.path()), macs);
    // A MAC already on the line is offered again: completion does not filter out what was typed.
    EXPECT_EQ(Complete({"orvanelctl", "upgrade", "fw.kbf", "00-50-C2-00-00-21", ""}, folder.path()),
              macs);
    // The address is the value of --temp-ip and does not count as the image file. fw.kbf does, so
    // the word after it is a MAC.
    EXPECT_EQ(Complete({"orvanelctl", "upgrade", "--temp-ip", "198.51.100.50", "fw.kbf", "0"},
                       folder.path()),
              macs);
    // The first operand is completed as a path. The folder found here is the one that list
    // created.
    EXPECT_EQ(Complete({"orvanelctl", "upgrade", folder.path() + "/Vel"}, folder.path()),
              std::vector<std::string>{folder.path() + "/Velmora"});
    EXPECT_EQ(Complete({"orvanelctl", "show", "00-50-C2-00-00-21", "0"}, folder.path()),
              std::vector<std::string>{});
}

// apply takes one file, and no MAC after it.
TEST(CompletionOfFiles, ApplyOffersItsFileAndNothingAfterIt) {
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() + "/Velmora");
    // Stands in for a run of list, one MAC a line. The temporary stream closes at the end of the
    // statement, so the text is on disk before bash starts.
    std::ofstream(folder.path() + "/Velmora/Orvanel.seen") << "00-50-C2-00-00-21\n";
    std::ofstream(folder.path() + "/bench.json") << "[]";
    EXPECT_EQ(Complete({"orvanelctl", "apply", folder.path() + "/ben"}, folder.path()),
              std::vector<std::string>{folder.path() + "/bench.json"});
    EXPECT_EQ(Complete({"orvanelctl", "apply", folder.path() + "/bench.json", "0"}, folder.path()),
              std::vector<std::string>{});
    // Shows that the MAC written above is found for the prefix 0, so the empty offer after apply's
    // file is not for want of a MAC.
    EXPECT_EQ(Complete({"orvanelctl", "show", "0"}, folder.path()),
              std::vector<std::string>{"00-50-C2-00-00-21"});
}

}  // namespace
}  // namespace orvanel
