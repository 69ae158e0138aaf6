/*
 * Checks what the program makes of its start parameters: an optional firmware file name, then an
 * optional window position, or else a usage message. ParseCommandLine fills a CommandLineOptions
 * and reports faults through the callback given to its constructor, while file existence is asked
 * through a second callback, so the table needs no disk. InformationText looks at the whole
 * command line separately and answers only two exact requests. The remaining tests cover the
 * helpers for the executable's name, the usage text, real files and decimal numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "app/CommandLine.h"
#include "support/TemporaryFolder.h"

namespace orvanel {
namespace {

// One command line and the state it must leave behind. In rows with usage set, the position
// columns are not compared, so their zeros promise nothing about startX and startY.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> parameters;  // after the program's own name
    bool usage;
    const char* fileName;  // nullptr: none given
    bool position;
    int32_t x, y;
    // Empty by default, so in rows that leave it out a word starting with "/" cannot pass as a
    // file.
    std::vector<std::string> existingFiles = {};  // the paths that name files
};

// Test lists show a case by its name.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLines : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLines, ParseAsTheStateTableSays) {
    const auto& c = GetParam();
    // Counted, not just noted, because several faults in one command line must still give a single
    // message.
    int usages = 0;
    CommandLineOptions info([&usages] { ++usages; });
    // Element 0 stands for the program itself and must not be taken as the file name.
    std::vector<std::string> arguments = {"/usr/bin/orvanel"};
    arguments.insert(arguments.end(), c.parameters.begin(), c.parameters.end());
    ParseCommandLine(info, arguments, [&c](const std::string& path) {
        return std::ranges::find(c.existingFiles, path) != c.existingFiles.end();
    });

    EXPECT_EQ(usages, c.usage ? 1 : 0);
    EXPECT_EQ(info.usageShown, c.usage);
    EXPECT_EQ(info.fileNameGiven, c.fileName != nullptr);
    // Compared even when usage is shown: a name accepted before the fault stays. With "a.kbf" and
    // "b.kbf" the second is the fault, and fileName remains "a.kbf".
    if (c.fileName) {
        EXPECT_EQ(info.fileName, c.fileName);
    }
    if (!c.usage) {
        EXPECT_EQ(info.startXGiven && info.startYGiven, c.position);
        if (c.position) {
            EXPECT_EQ(info.startX, c.x);
            EXPECT_EQ(info.startY, c.y);
        }
    }
}

// A missing coordinate is a fault, but an unreadable one is not: "abc" gives 0 and "7x" gives 7.
// "-5" is refused because of its leading dash, while " +12" is read as 12. The order is fixed,
// file first and position second, so "fw.kbf" after "/w 100 50" brings the usage message and
// leaves no file name. An empty first parameter still counts as a given name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLines,
    testing::Values(
        CommandLineCase{"None", {}, false, nullptr, false, 0, 0},
        CommandLineCase{"FileName", {"fw.kbf"}, false, "fw.kbf", false, 0, 0},
        CommandLineCase{"FileAndSlashW", {"fw.kbf", "/w", "100", "50"}, false, "fw.kbf", true, 100, 50},
        CommandLineCase{"FileAndDashW", {"fw.kbf", "-w", "100", "50"}, false, "fw.kbf", true, 100, 50},
        CommandLineCase{"PositionOnly", {"/w", "100", "50"}, false, nullptr, true, 100, 50},
        CommandLineCase{"FileAfterPosition", {"/w", "100", "50", "fw.kbf"}, true, nullptr, false, 0, 0},
        // "100" is then the first plain parameter, so it is taken as the file name.
        CommandLineCase{"CapitalW", {"/W", "100", "50"}, true, "100", false, 0, 0},
        CommandLineCase{"XWithoutY", {"/w", "100"}, true, nullptr, false, 0, 0},
        CommandLineCase{"WAlone", {"/w"}, true, nullptr, false, 0, 0},
        CommandLineCase{"NegativeX", {"/w", "-5", "20"}, true, nullptr, false, 0, 0},
        CommandLineCase{"DecimalPrefixes", {"/w", "abc", "7x"}, false, nullptr, true, 0, 7},
        CommandLineCase{"PlusAndSpace", {"/w", " +12", "40"}, false, nullptr, true, 12, 40},
        CommandLineCase{"SecondW", {"/w", "1", "2", "/w", "3", "4"}, true, nullptr, false, 0, 0},
        CommandLineCase{"SecondFile", {"a.kbf", "b.kbf"}, true, "a.kbf", false, 0, 0},
        CommandLineCase{"UnknownOptionThenFile", {"/x", "fw.kbf"}, true, "fw.kbf", false, 0, 0},
        CommandLineCase{"SeveralFaultsOneMessage", {"/x", "/y", "a", "b", "/w"}, true, "a", false, 0, 0},
        CommandLineCase{"EmptyFirstParameter", {""}, false, "", false, 0, 0},
        // Not alone, "--help" is an option like any other.
        CommandLineCase{"HelpBesideAFile", {"fw.kbf", "--help"}, true, "fw.kbf", false, 0, 0},
        // A file manager hands a file over by its absolute path. Where a file name may stand,
        // first, a "/" word that names an existing file is that file; anywhere else, or when
        // no such file exists, it is an option as before.
        CommandLineCase{"AbsolutePath", {"/u/fw.kbf"}, false, "/u/fw.kbf", false, 0, 0, {"/u/fw.kbf"}},
        CommandLineCase{"AbsolutePathAndPosition", {"/u/fw.kbf", "/w", "100", "50"}, false, "/u/fw.kbf",
                        true, 100, 50, {"/u/fw.kbf"}},
        CommandLineCase{"AbsolutePathOfNoFile", {"/u/fw.kbf"}, true, nullptr, false, 0, 0},
        CommandLineCase{"AbsolutePathAfterPosition", {"/w", "1", "2", "/u/fw.kbf"}, true, nullptr, false,
                        0, 0, {"/u/fw.kbf"}},
        CommandLineCase{"AbsolutePathAsX", {"/w", "/u/fw.kbf", "5"}, true, nullptr, false, 0, 0, {"/u/fw.kbf"}},
        CommandLineCase{"SecondAbsolutePath", {"/a.kbf", "/b.kbf"}, true, "/a.kbf", false, 0, 0,
                        {"/a.kbf", "/b.kbf"}},
        // The program's own option wins over a file of that name: "/w x y" stays the position.
        CommandLineCase{"FileNamedLikeTheOption", {"/w", "100", "50"}, false, nullptr, true, 100, 50, {"/w"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageNamesTheExecutable) {
    // Both kinds of slash end the folder part, whatever the system, and a final ".exe" is cut off.
    // The case of the name is kept.
    EXPECT_EQ(ExecutableName("/usr/bin/orvanel"), "orvanel");
    EXPECT_EQ(ExecutableName("./build/Orvanel.exe"), "Orvanel");
    EXPECT_EQ(ExecutableName("C:\\Program Files\\Orvanel\\orvanel.exe"), "orvanel");
    // Lines end in CR LF here, while the text for standard output below ends them in LF alone and
    // lists two more options.
    EXPECT_EQ(UsageText("orvanel"),
              "Usage: orvanel [options]\r\nOptions:\r\nfilename - Bridge firmware file (*.kbf). "
              "Must be first argument if present.\r\n/w x y - Start window at screen position "
              "(x, y)\r\n");
}

struct InformationCase {
    const char* name;
    std::vector<std::string> arguments;  // with the program's own name
    // No value means the request is not answered here and the normal parser gets the arguments.
    std::optional<std::string> text;
};

void PrintTo(const InformationCase& c, std::ostream* out) { *out << c.name; }

class InformationRequests : public testing::TestWithParam<InformationCase> {};

// "--help" and "--version" alone are answered on standard output; every other command line
// is left to the parser, and its usage message, as before.
TEST_P(InformationRequests, AreAnsweredOnlyWhenAlone) {
    EXPECT_EQ(InformationText(GetParam().arguments), GetParam().text);
}

const std::string kHelp =
    "Usage: orvanel [options]\nOptions:\nfilename - Bridge firmware file (*.kbf). Must be first "
    "argument if present.\n/w x y - Start window at screen position (x, y)\n"
    "--help - Show this help and exit\n--version - Show the version and exit\n";

// The match is exact in count, case and prefix: one parameter after the program's name, in small
// letters, with two dashes. "--version" followed by a position is therefore not answered, although
// it comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, InformationRequests,
    testing::Values(InformationCase{"Help", {"/usr/bin/orvanel", "--help"}, kHelp},
                    InformationCase{"Version", {"/usr/bin/orvanel", "--version"}, "orvanel (Orvanel) 2.03\n"},
                    InformationCase{"NoParameters", {"/usr/bin/orvanel"}, std::nullopt},
                    InformationCase{"HelpAfterAFile", {"orvanel", "fw.kbf", "--help"}, std::nullopt},
                    InformationCase{"VersionBeforeAPosition",
                                    {"orvanel", "--version", "/w", "1", "2"},
                                    std::nullopt},
                    InformationCase{"SingleDash", {"orvanel", "-help"}, std::nullopt},
                    InformationCase{"Slash", {"orvanel", "/version"}, std::nullopt},
                    InformationCase{"CapitalLetters", {"orvanel", "--HELP"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, OnlyAnExistingFileNamesAFile) {
    test::TemporaryFolder folder;
    const std::string file = folder.Write("fw.kbf", {1, 2, 3});
    std::filesystem::create_directory(folder.path() + "/firmware");
    EXPECT_TRUE(NamesExistingFile(file));
    // The folder exists, so a mere existence check would wrongly accept it as a firmware file.
    EXPECT_FALSE(NamesExistingFile(folder.path() + "/firmware"));
    EXPECT_FALSE(NamesExistingFile(folder.path() + "/missing.kbf"));
    EXPECT_FALSE(NamesExistingFile(""));
}

// Leading white space is skipped and reading stops at the first character that is not a digit, so
// "\t 42z" gives 42. No digits at all give 0. A number too large for int32_t, such as 99999999999,
// is held at 2147483647 instead of wrapping to some other position.
TEST(CommandLine, DecimalValueStopsAtTheLimit) {
    EXPECT_EQ(DecimalValue(""), 0);
    EXPECT_EQ(DecimalValue("\t 42z"), 42);
    EXPECT_EQ(DecimalValue("99999999999"), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace orvanel
