// instrument-sim: serves a line of simulated instruments on a pseudo-terminal until it is
// killed, for trying the programs out by hand (scripts/demo).

#include "InstrumentSim.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Test data for trying the authorization by hand; printed by --help.
const char* const kDefaultDemoPassword = "demo";
// The access level whose password DemoInstrument sets and PrintHelp shows.
constexpr uint8_t kDemoLevel = 1;

void PrintHelp() {
    // int() is needed because a uint8_t would be streamed as a character, not a number.
    std::cout << "usage: instrument-sim --demo [--path-file FILE] [--password TEXT]\n"
                 "\n"
                 "Creates a pseudo-terminal, prints its path (and writes it into FILE), and serves\n"
                 "simulated instruments on it until killed. Point a program at it with COM2=PATH.\n"
                 "\n"
                 "The demo line (8N1 at the speed the program sets):\n"
                 "  address 1  ОМК5520ТВ   (device type 58)\n"
                 "  address 5  ОМК5520ТВ/А (device type 66)\n"
                 "  both: channels 0 to 3 (command 1) with values that drift over time:\n"
                 "        0 about 21.5, 1 about 101.3, 2 about -3.25, 3 about 0.5\n"
                 "  both: parameters (commands 37 and 38)\n"
                 "        000100 = 0100      (INTEGER 1)\n"
                 "        000101 = 0000803F  (REAL 1.0)\n"
                 "        000102 = 2A        (BYTE 42)\n"
                 "        000103 = 3412ABCD  (four bytes)\n"
                 "        005001 = 3412  005002 = CDAB  005003 = 0000  (passwords 1234, ABCD, 0000,\n"
                 "                                                      low byte first)\n"
                 "  both: authorization on 000000 for access level "
              << int(kDemoLevel) << " with the password \"" << kDefaultDemoPassword
              << "\"\n"
                 "        (--password changes it)\n"
                 "Writes change the values until the simulator ends.\n";
}

// Both demo instruments get the same parameter table and the same password, differing only in
// device type; the values are hex byte text, as the help lists them.
InstrumentSim::Instrument DemoInstrument(int deviceType, const std::string& password) {
    InstrumentSim::Instrument instrument;
    instrument.deviceType = deviceType;
    instrument.parameters = {{"000100", "0100"},     {"000101", "0000803F"}, {"000102", "2A"},
                             {"000103", "3412ABCD"}, {"005001", "3412"},     {"005002", "CDAB"},
                             {"005003", "0000"}};
    instrument.levels[kDemoLevel] = password;
    return instrument;
}

// Slowly drifting readings, so that the logger's chart has something to show.
void UpdateChannels(InstrumentSim& sim, double seconds) {
    static constexpr struct {
        double base, swing, period;
    } channels[] = {{21.5, 0.8, 60}, {101.3, 0.4, 45}, {-3.25, 0.5, 30}, {0.5, 0.5, 20}};
    for (int address : {1, 5})
        for (int channel = 0; channel < 4; ++channel) {
            const auto& c = channels[channel];
            // The 7 s offset per address puts the two instruments out of phase: channel 0 at
            // address 1 and 0 s is 21.5 + 0.8·sin(2π·7/60) ≈ 22.04.
            const double value = c.base + c.swing * std::sin(2 * M_PI * (seconds + 7 * address) / c.period);
            char text[32];
            // Two decimals; the 32-byte buffer is ample for these ranges.
            std::snprintf(text, sizeof text, "%.2f", value);
            sim.setChannel(address, channel, text);
        }
}

// Through a temporary of a name no other writer holds, made exclusively: the path file may stand in a
// folder that others write to, as /tmp.
bool WritePathFile(const std::string& file, const std::string& path) {
    std::string temporary = file + ".tmp-XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, so it never reuses a
    // name someone else holds.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    const std::string line = path + '\n';
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // rename within one directory replaces the path file in one step, so a reader sees either the
    // old content or the whole new line. On any failure the temporary is removed.
    if (::close(fd) == 0 && written && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    bool demo = false;
    std::string pathFile;
    std::string password = kDefaultDemoPassword;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--path-file" && i + 1 < argc) {
            pathFile = argv[++i];
        } else if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else {
            std::cerr << "instrument-sim: unknown argument " << arg << " (see --help)\n";
            return 2;
        }
    }
    // Without --demo there is nothing to serve, so the help is shown with exit status 2.
    if (!demo) {
        PrintHelp();
        return 2;
    }

    // Block the ending signals before the serving thread starts, so that only the wait below
    // receives them.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGHUP);
    // Threads created later inherit this mask, so these signals stay pending until sigtimedwait
    // takes them, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    InstrumentSim sim;
    sim.setInstrument(1, DemoInstrument(58, password));
    sim.setInstrument(5, DemoInstrument(66, password));
    UpdateChannels(sim, 0);

    // endl flushes, so a script reading standard output gets the path before the simulator starts
    // waiting.
    std::cout << sim.path() << std::endl;
    if (!pathFile.empty() && !WritePathFile(pathFile, sim.path())) {
        std::cerr << "instrument-sim: cannot write " << pathFile << ": " << std::strerror(errno) << '\n';
        return 1;
    }

    const timespec tick{0, 500'000'000};
    for (double seconds = 0;; seconds += 0.5) {
        // sigtimedwait returns the signal number when one of these signals arrives, ending the
        // loop so main returns and sim is destroyed normally. On the half-second timeout it
        // returns -1 and the channels move on; seconds counts ticks, not measured time.
        if (sigtimedwait(&endings, nullptr, &tick) >= 0) break;
        UpdateChannels(sim, seconds);
    }
    return 0;
}
