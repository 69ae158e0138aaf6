/*
 * Picks the command named by the first word from one table, parses the remaining words against
 * that command's options, and returns what its function returns as the exit status. The same table
 * supplies the general help and each command's own help. A UsageError from the parsing or from the
 * command itself ends up here as a diagnostic and kUsage, so commands need not report a wrong
 * command line themselves.
 */
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "platform/Console.h"

using namespace orvanel::cli;

namespace {

// One row of the command table. The synopsis and details are plain text that nothing checks
// against options, so a new or changed option has to be entered in all of them.
struct Command {
    const char* name;
    const char* synopsis;  // after "orvanelctl "
    // Without a full stop, which PrintCommandUsage adds; the general help shows it as it is.
    const char* summary;
    const char* details;  // the options, one per line
    // Names without the dashes, and whether a value follows: {"wait", true} goes with --wait
    // SECONDS, {"json", false} with a bare --json. --verbose and --help are missing because main
    // adds them to every command.
    std::vector<KnownOption> options;
    // Returns the exit status of the program. It may throw UsageError, which main catches.
    int (*run)(const Arguments&);
};

// Built on the first call and shared by the later ones. The order of the rows is the order in the
// general help, and a new row is all that main needs to find a command.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"list",
         "list [--wait SECONDS] [--watch] [--interface NAME] [--json]",
         "list the bridges heard on the network",
         "  --wait SECONDS    listen this long before printing (default 2)\n"
         "  --watch           print bridges as they come and go, until interrupted\n"
         "  --interface NAME  only the bridges heard on this local interface\n"
         "  --json            print a JSON array of bridges (with --watch: one object a line)\n",
         {{"wait", true}, {"watch", false}, {"interface", true}, {"json", false}},
         RunList},
        {"show",
         "show MAC [--json]",
         "show a bridge's settings and firmware, read from it",
         "  --json            print a JSON object\n",
         {{"json", false}},
         RunShow},
        {"set",
         "set MAC --bit-rate KBPS | --static-ip A.B.C.D | --static-off | --bus N [--protocol "
         "1.00|2.00] [--yes]",
         "change one setting of a bridge, then print what it reports",
         "  --bit-rate KBPS   the CAN bit rate, 50 to 1000\n"
         "  --static-ip ADDR  switch the static address on, at this address\n"
         "  --static-off      switch the static address off\n"
         "  --bus N           the virtual bus number: 0 to 15 for protocol 1.00, 0 to 63 for 2.00\n"
         "  --protocol 1.00   number the bus as 1.00 does, 0 to 15 (a 2.00 bridge goes back)\n"
         "  --protocol 2.00   keep or make the bridge protocol 2.00 (a 1.00 bridge needs --yes)\n"
         "  --yes             confirm a store that the window would ask about\n",
         {{"bit-rate", true},
          {"static-ip", true},
          {"static-off", false},
          {"bus", true},
          {"protocol", true},
          {"yes", false}},
         RunSet},
        {"interfaces",
         "interfaces [--wait SECONDS] [--json]",
         "show this PC's interfaces as discovery uses them, and the bridges heard on each",
         "  --wait SECONDS    listen this long for bridges (default 2)\n"
         "  --json            print a JSON array of interfaces\n",
         {{"wait", true}, {"json", false}},
         RunInterfaces},
        {"doctor",
         "doctor [--wait SECONDS] [--json]",
         "find what keeps the bridges' heartbeats or firmware upgrades away, and how to fix it",
         "  --wait SECONDS    listen this long for heartbeats (default 2)\n"
         "  --json            print a JSON object\n",
         {{"wait", true}, {"json", false}},
         RunDoctor},
        {"activate",
         "activate MAC | --loopback-only",
         "make a bridge the active one for this PC's other CAN software",
         "  --loopback-only   keep this PC's CAN traffic on the PC (127.0.0.1)\n",
         {{"loopback-only", false}},
         RunActivate},
        {"upgrade",
         "upgrade IMAGE MAC... [--parallel N] [--canary] [--max-failures K] [--temp-ip A.B.C.D] "
         "[--manual] [--wait SECONDS] [--allow-same] [--json]",
         "upgrade the firmware of the bridges, several at once, and confirm the version each "
         "then runs",
         "  --parallel N      upgrade at most N bridges at once (default 8; 1: one after another)\n"
         "  --canary          upgrade the first bridge alone, the others once it is confirmed\n"
         "  --max-failures K  start no further bridge once K bridges have failed\n"
         "  --temp-ip ADDR    the address each boot loader uses while it is programmed\n"
         "                    (default: the bridge's own; on one of this PC's subnets); alone it\n"
         "                    makes the bridges go one after another, with --parallel N the\n"
         "                    bridges take ADDR and the addresses after it, one each\n"
         "  --manual          restart the bridges into their boot loader by hand\n"
         "  --wait SECONDS    wait this long for each boot loader (default 60)\n"
         "  --allow-same      count a bridge back with the firmware it ran before as upgraded\n"
         "  --json            print one JSON object a line for each event\n",
         {{"parallel", true}, {"canary", false}, {"max-failures", true}, {"temp-ip", true},
          {"manual", false}, {"wait", true}, {"allow-same", false}, {"json", false}},
         RunUpgrade},
        {"apply",
         "apply FILE [--check] [--yes] [--wait SECONDS] [--json]",
         "give the bridges of a file the settings it names, storing only what differs",
         "  FILE              a JSON array of objects: \"mac\" and the fields that show --json\n"
         "                    prints; a field left out stays as it is (- for standard input)\n"
         "  --check           print what would change and send nothing (exit status 5 when\n"
         "                    anything would)\n"
         "  --yes             confirm stores that the window would ask about\n"
         "  --wait SECONDS    listen this long for the file's bridges (default 3)\n"
         "  --json            print a JSON object\n",
         {{"check", false}, {"yes", false}, {"wait", true}, {"json", false}},
         RunApply},
    };
    return commands;
}

// Printed at the end of both the general help and each command's help. The numbers are written out
// here, so they have to be kept in step with the constants the commands return.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  done\n"
    "  1  failed: the bridge or the network did not do what was asked; doctor: something found\n"
    "  2  wrong command line, or a value refused before anything was sent\n"
    "  3  no bridge with that MAC was heard\n"
    "  4  the boot loader server cannot start: no right to ports 67 and 69, a port held by\n"
    "     another program, or no network interface\n"
    "  5  apply --check: changes are pending; nothing was sent\n";

void PrintUsage() {
    std::string text =
        "Usage: orvanelctl [--help] [--version] COMMAND [OPTIONS]\n"
        "Finds CAN-Ethernet bridges on the local network, reads and changes their settings,\n"
        "chooses the active bridge, and upgrades the bridges' firmware.\n\nCommands:\n";
    for (const Command& command : Commands()) {
        // Room for a summary of 145 characters beside a name of up to 10: 2 + 10 + 1 + 145 + 1 is
        // 159, and the ending null makes 160. snprintf would cut a longer one, and its line break
        // with it.
        char line[160];
        // Ten is the length of "interfaces", the longest name, so the summaries line up in one
        // column.
        std::snprintf(line, sizeof line, "  %-10s %s\n", command.name, command.summary);
        text += line;
    }
    text +=
        "\nEvery command takes --verbose (show the packets exchanged on standard error) and "
        "--help.\n"
        "A MAC is written as the window shows it, 00-50-C2-00-00-21, or with colons.\n\n";
    text += kExitStatuses;
    // Written with fputs since the text is finished: as a printf format, a percent sign in a
    // summary would be taken for a conversion.
    std::fputs(text.c_str(), stdout);
}

// The --verbose line follows the details directly, so each details text has to end with a line
// break.
void PrintCommandUsage(const Command& command) {
    std::printf(
        "Usage: orvanelctl %s\n%s.\n\n%s  --verbose         show the packets exchanged\n\n%s",
        command.synopsis, command.summary, command.details, kExitStatuses);
}

// Returns the status so that main can print the failure and leave in one statement. The particular
// error comes first, the hint second.
int UsageFailure(const std::string& text) {
    PrintDiagnostic(text);
    PrintDiagnostic("Try 'orvanelctl --help' for more information.");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is printed, so that the help and the diagnostics below are already
    // covered by it.
    orvanel::platform::UseUtf8Console();
    // The words start after the program's name: words[0] is the command, and an empty list means
    // that none was given.
    const std::vector<std::string> words = orvanel::platform::CommandLineWords(argc, argv);
    if (words.empty()) return UsageFailure("missing command");
    // Only as the first word: "orvanelctl --help" gives the general help, while "orvanelctl list
    // --help" goes on to the table and gives the help of list. Words after a leading --help or
    // --version are ignored.
    if (words[0] == "--help") {
        PrintUsage();
        return kDone;
    }
    if (words[0] == "--version") {
        std::printf("orvanelctl (Orvanel) %s\n", ORVANEL_VERSION);
        return kDone;
    }
    for (const Command& command : Commands()) {
        // The whole name has to match, so a shortened command is unknown.
        if (words[0] != command.name) continue;
        // A copy, because the table is const and shared by every use of it.
        std::vector<KnownOption> options = command.options;
        options.push_back({"verbose", false});
        options.push_back({"help", false});
        try {
            // Leaves out the command's name, so operands begin with what follows it: for "upgrade
            // IMAGE MAC" operands[0] is the image, as RunUpgrade expects. With the command alone
            // the span is empty.
            const Arguments arguments = ParseArguments(std::span(words).subspan(1), options);
            // Asked before the command runs, so "upgrade --help" prints the help although
            // RunUpgrade would refuse the missing image and MAC. The parsing comes first, so an
            // error it throws wins over --help.
            if (arguments.Has("help")) {
                PrintCommandUsage(command);
                return kDone;
            }
            // Inside the try because commands check their own values: a count of 0 for --parallel
            // throws in RunUpgrade and is reported as "upgrade: --parallel takes 1 or more, not
            // '0'". Exceptions not derived from UsageError pass through.
            return command.run(arguments);
        } catch (const UsageError& e) {
            return UsageFailure(std::string(command.name) + ": " + e.what());
        }
    }
    // Reached only when no row matched, as a matching row returns on each path that does not throw
    // further.
    return UsageFailure("unknown command '" + words[0] + "'");
}
