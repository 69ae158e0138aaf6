/*
 * Reads the command line and plays either one boot loader or a set of bridges until a signal or a
 * failure ends the run. Options become a CommandLine first, so nothing is opened until all of them
 * have been accepted. Signals are then turned into readable descriptors, which the boot loader or
 * the simulator is given to watch. The exit status is 2 for a bad command line, 1 for a failure
 * while running or a boot loader that did not succeed, and 0 otherwise.
 */
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchAddresses.h"
#include "BenchOptions.h"
#include "BootLoader.h"
#include "BootLoaderOptions.h"
#include "BridgeOptions.h"
#include "Descriptor.h"
#include "Simulator.h"

using orvanel::bridgesim::Bench;
using orvanel::bridgesim::BenchAddresses;
using orvanel::bridgesim::BootLoader;
using orvanel::bridgesim::BootLoaderOptions;
using orvanel::bridgesim::BridgeOptions;
using orvanel::bridgesim::Descriptor;
using orvanel::bridgesim::ParseBench;
using orvanel::bridgesim::ParseBootLoaderOptions;
using orvanel::bridgesim::ParseBridgeOptions;
using orvanel::bridgesim::Simulator;

namespace {

constexpr const char* kUsage =
    "usage: orvanel-bridge-sim --bridge ITEMS | --bench N,ITEMS [--bridge ... | --bench ...]\n"
    "       orvanel-bridge-sim --boot-loader ITEMS\n"
    "--bridge ITEMS describe one bridge, separated by commas:\n"
    "  mac=AA-BB-CC-00-00-05  address=198.51.100.2   (both required)\n"
    "  bitrate=500  bus=0x0056656C6D6F7260  version=103  build=1\n"
    "  upgraded-version=N  upgraded-build=N\n"
    "                                 (its version once its boot loader read a whole image)\n"
    "  static=0.0.0.0  switch=0  period=250\n"
    "  traffic=FRAMES_PER_SECOND      (its bus's frames forwarded to the group; 0 for none)\n"
    "  silent  late=MS  answer=second  close  reset  reset=once\n"
    "  loader=NETNS:DEV  image=FILE   (on Reset, the boot loader runs in NETNS on DEV)\n"
    "  button                         (on SIGUSR2 its button is held while its power is\n"
    "                                  cycled: its boot loader runs as on Reset)\n"
    "  drop-ack=N  repeat-ack=N  drop-block=N  drop-offer=N  loss=PERCENT  seed=N  delay=MS\n"
    "  restart-after=N  timeout=MS    (passed on to the boot loader)\n"
    "--bench N,ITEMS N bridges alike, separated by commas:\n"
    "  address=198.51.100.10/24  device=DEV   (both required: the first bridge's address and\n"
    "                                  its network's prefix length; the addresses count up\n"
    "                                  from it and are on DEV while the simulator runs)\n"
    "  and for every bridge any --bridge item but mac= and address=. The bridges of all\n"
    "  --bench options are counted together from 1: bridge k has the MAC\n"
    "  02-56-4C-BE-00-00 + k. With loader= their boot loaders' seeds count up from seed=.\n"
    "--boot-loader ITEMS play one boot loader, separated by commas:\n"
    "  device=DEV  image=FILE   (both required)\n"
    "  mac=AA-BB-CC-00-00-05  drop-ack=N  repeat-ack=N  timeout=30000\n"
    "  loss=PERCENT  seed=1   (drops that share of the DATA blocks received and of the ACKs\n"
    "                          sent; the same seed drops the same ones)\n"
    "  delay=MS               (waits this long before each ACK)\n"
    "  restart-after=N        (once, sends a new read request instead of block N's ACK)\n"
    "  drop-block=N           (loses DATA block N the first time it comes)\n"
    "  drop-offer=N           (loses the first N replies to its request)\n"
    "  The read ends only with a block shorter than 512 bytes.\n"
    "Bridges log what each has sent to the group on SIGUSR1 and when they stop:\n"
    "  sent MAC heartbeats N datagrams N frames N unsent N\n";

// Either bridges or one boot loader.
struct CommandLine {
    std::vector<BridgeOptions> bridges;  // those of --bridge and --bench, in the order given
    std::vector<Bench> benches;
    std::optional<BootLoaderOptions> bootLoader;
};

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    // Counts bridges from --bench alone, so that numbering runs on from one bench to the next:
    // after a bench of 3, a bench of 2 holds bridges 4 and 5. A --bridge in between does not shift
    // it.
    unsigned benchBridges = 0;
    // Options come in pairs, a name and its value, hence the step of two.
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        // A name in last place has no value and is refused here, before argv[i + 1] is read.
        if (i + 1 == argc ||
            (option != "--bridge" && option != "--bench" && option != "--boot-loader"))
            throw std::invalid_argument("unexpected argument '" + option + "'");
        if (option == "--bridge") {
            line.bridges.push_back(ParseBridgeOptions(argv[i + 1]));
        } else if (option == "--bench") {
            Bench bench = ParseBench(argv[i + 1], benchBridges);
            benchBridges += static_cast<unsigned>(bench.bridges.size());
            line.bridges.insert(line.bridges.end(), bench.bridges.begin(), bench.bridges.end());
            // The bench is moved last because the two lines above still read its bridges. They are
            // copied into the common list, while the bench itself is kept for its addresses.
            line.benches.push_back(std::move(bench));
        } else if (!line.bootLoader) {
            line.bootLoader = ParseBootLoaderOptions(argv[i + 1]);
        } else {
            throw std::invalid_argument("more than one --boot-loader given");
        }
    }
    // These checks wait until all options are read, so the order in which they were given makes no
    // difference.
    if (line.bootLoader && !line.bridges.empty())
        throw std::invalid_argument("--boot-loader and bridges are not mixed in one run");
    if (!line.bootLoader && line.bridges.empty())
        throw std::invalid_argument("no --bridge, --bench or --boot-loader given");
    return line;
}

// The signals become readable on the returned descriptor instead of acting, so that the loop
// handles them: SIGTERM and SIGINT end it cleanly.
Descriptor ReadableSignals(std::initializer_list<int> numbers) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : numbers) sigaddset(&signals, number);
    // Blocking has to come before signalfd: an unblocked signal would still take its default
    // action and end the process. The new signals are added to those already blocked, so a second
    // call leaves the first one's in force.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // The -1 asks for a new descriptor, and SFD_CLOEXEC keeps it out of programs started later
    // with exec.
    Descriptor readable(signalfd(-1, &signals, SFD_CLOEXEC));
    if (readable.get() < 0)
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    return readable;
}

}  // namespace

int main(int argc, char** argv) {
    // A test that crashes must not leave its simulator behind.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call. One that died just
    // before it shows as a changed parent id, and the process then leaves by itself.
    if (getppid() != parent) return 0;

    // Declared outside the try block because the second one needs it.
    CommandLine line;
    try {
        line = ParseCommandLine(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "orvanel-bridge-sim: " << error.what() << "\n" << kUsage;
        return 2;
    }
    try {
        // Made before any sockets or addresses, so that a stop signal during the setup waits to be
        // read instead of killing the process halfway.
        const Descriptor stop = ReadableSignals({SIGTERM, SIGINT});
        // The boot loader gets the stop descriptor alone; SIGUSR1 and SIGUSR2 are taken over only
        // when bridges are run.
        if (line.bootLoader) return BootLoader(*line.bootLoader, stop).Run() ? 0 : 1;
        const Descriptor user = ReadableSignals({SIGUSR1, SIGUSR2});
        // The addresses must exist before the simulator opens sockets on them. Destruction runs in
        // reverse, so the simulator's sockets are closed before this object goes, also when Run
        // throws.
        const BenchAddresses benchAddresses(line.benches);
        Simulator simulator(line.bridges);
        simulator.Run(stop, user);
    } catch (const std::runtime_error& error) {
        std::cerr << "orvanel-bridge-sim: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
