// The line itself: an exclusive client, clients coming and going, start-up settings, shutdown, and
// the demo command.

#include "InstrumentSim.h"
#include "PtyClient.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string kRequest = "\xFF:1;0;0;" + std::to_string(InstrumentSim::crc16("1;0;0;")) + "\r";

// Meter() sets only channel 0 and leaves the device type at whatever Instrument starts with.
InstrumentSim::Instrument Meter() {
    InstrumentSim::Instrument meter;
    meter.channels[0] = "12.5";
    return meter;
}

// The 58 expected here is the type of an instrument built by Meter(), which sets no type.
void ExpectIdentifyAnswered(PtyClient& client) {
    ASSERT_TRUE(client.send(":1;0;50730\r"));
    EXPECT_EQ(client.readLine(), "!1;58;64790\r");
}

// The descriptors of this process (the simulator runs in it) that refer to `path`.
int DescriptorsOn(const std::string& path) {
    // Counts the entries in /proc/self/fd whose link target is path. If the directory cannot be
    // read, the count is 0.
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        // A link that cannot be read gives an empty path and is not counted.
        if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
    }
    return count;
}

// Opens `path` in a child process without the capability that lets root pass TIOCEXCL, as an
// ordinary user's program would; returns 0 or the errno of the open.
int OpenAsOrdinaryProgram(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        // Capability version 3 uses two 32-bit data words, and pid 0 in the header means the
        // calling process.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        syscall(SYS_capget, &header, data);
        // Only CAP_SYS_ADMIN is dropped from the effective set: bit CAP_SYS_ADMIN % 32 of word
        // CAP_SYS_ADMIN / 32.
        data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
        syscall(SYS_capset, &header, data);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The child ends with _exit and reports the errno of the open as its exit status, or 0 if
        // the open succeeded.
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that did not exit normally is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While the client is open, an ordinary program gets EBUSY. After it closes, the same open
// succeeds. This holds for each of three rounds.
TEST(SimLine, ExclusiveClientCanOpenCloseAndOpenAgain) {
    InstrumentSim sim;
    sim.setInstrument(1, Meter());
    for (int round = 0; round < 3; ++round) {
        PtyClient client(sim.path(), B9600, true);
        ExpectIdentifyAnswered(client);
        EXPECT_EQ(OpenAsOrdinaryProgram(sim.path()), EBUSY) << "round " << round;
        EXPECT_EQ(DescriptorsOn(sim.path()), 1);
        client.close();
        // The simulator holds no descriptor of its own on the slave side.
        EXPECT_EQ(DescriptorsOn(sim.path()), 0);
        EXPECT_EQ(OpenAsOrdinaryProgram(sim.path()), 0) << "round " << round;
    }
}

// The first client leaves behind half a frame. Its bytes must not be joined to the second client's
// request.
TEST(SimLine, ClientThatLeavesMidRequestDoesNotSpoilTheNextOne) {
    InstrumentSim sim;
    sim.setInstrument(1, Meter());
    {
        PtyClient first(sim.path());
        ASSERT_TRUE(first.send("\xFF:1;1;"));
    }
    // The pause gives the simulator time to see the first client leave.
    std::this_thread::sleep_for(50ms);
    PtyClient second(sim.path());
    ExpectIdentifyAnswered(second);
}

// The slave is opened directly, with no PtyClient settings applied: 9600 baud, no canonical mode,
// echo or signals, 8 data bits and no output processing.
TEST(SimLine, SlaveStartsRawAt9600Baud) {
    InstrumentSim sim;
    const int fd = open(sim.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
}

// Each simulator has its own path, and a request sent to one never reaches the other's log.
TEST(SimLine, EachSimulatorHasItsOwnLine) {
    InstrumentSim one, two;
    EXPECT_NE(one.path(), two.path());
    two.setInstrument(1, Meter());
    PtyClient client(two.path());
    ExpectIdentifyAnswered(client);
    EXPECT_EQ(one.requestCount(), 0u);
}

// Destroying the simulator while a 60 s late answer is pending must finish well within that time
// and remove the line's path.
TEST(SimLine, StopsAtOnceWhileAnAnswerIsDue) {
    auto sim = std::make_unique<InstrumentSim>();
    sim->setInstrument(1, Meter());
    InstrumentSim::Faults late;
    late.lateMs = 60'000;
    sim->setFaults(late);
    PtyClient client(sim->path());
    ASSERT_TRUE(client.send(":1;0;50730\r"));
    ASSERT_TRUE(sim->waitForRequests(1, 5s));
    const auto start = std::chrono::steady_clock::now();
    const std::string path = sim->path();
    sim.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(std::filesystem::exists(path)); // the line went with the simulator
}

// --- the demo command ---

std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    // Reading stops at end of file or on error. A pipe that could not be opened gives empty
    // output.
    for (std::size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    if (pipe) pclose(pipe);
    return output;
}

TEST(SimCommand, HelpDescribesTheDemoLine) {
    const std::string help = CommandOutput(std::string(INSTRUMENT_SIM_COMMAND) + " --help");
    for (const char* text : {"--path-file", "type 58", "type 66", "000100", "005001", "\"demo\""})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// Starts the demo command with a path file in a temporary folder, and waits until the file names
// the line.
class DemoCommand : public ::testing::Test {
  protected:
    pid_t pid = -1;
    // A folder of its own: a name made of this process's id may be another run's (containers repeat ids).
    QTemporaryDir folder;
    std::string pathFile = folder.filePath(QStringLiteral("path")).toStdString();

    std::string start() {
        const std::string command = INSTRUMENT_SIM_COMMAND;
        const char* argv[] = {command.c_str(), "--demo", "--path-file", pathFile.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes to /dev/null.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawn(&pid, command.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // If the spawn fails, start returns an empty path.
        if (failed) return {};
        std::string path;
        // The file is checked up to 200 times, 50 ms apart, which is about 10 s in all. Each try
        // opens a new stream, so a file written late is still read.
        for (int i = 0; i < 200 && path.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            std::ifstream(pathFile) >> path;
        }
        return path;
    }
    // If the demo is still running it is terminated, and then reaped.
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Returns the text between the first and second ";". For example, "!79;66;35\r" gives "66".
std::string FieldOf(const std::string& answer) {
    const std::size_t first = answer.find(';');
    return answer.substr(first + 1, answer.find(';', first + 1) - first - 1);
}

// What stands at a name that another writer of the path file might use for its temporary.
TEST_F(DemoCommand, WritesThePathFileWhateverStandsBesideIt) {
    // A directory named like a temporary beside the path file must not keep the path file from
    // being written.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(pathFile + ".tmp")));
    EXPECT_FALSE(start().empty()) << "no path file written";
}

TEST_F(DemoCommand, ServesBothInstrumentsUntilTerminated) {
    const std::string path = start();
    ASSERT_FALSE(path.empty());
    PtyClient client(path);
    struct Case {
        int address;
        const char* body;
        std::string field;
    } cases[] = {
        {1, "0;", "58"},
        {5, "0;", "66"},
        {1, "37;000100;", "0100"},
        {5, "37;005001;", "3412"},
        {1, "38;000102;7F;", "$0"},
        {1, "37;000102;", "7F"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.send(InstrumentSim::requestFrame(c.address, c.body)));
        EXPECT_EQ(client.readLine(), InstrumentSim::answerFrame(c.address, {c.field})) << c.body;
    }
    ASSERT_TRUE(client.send(InstrumentSim::requestFrame(1, "1;0;")));
    const std::string reading = FieldOf(client.readLine());
    // The reading is not fixed, so it is checked only to lie within 1.0 of 21.5.
    EXPECT_NEAR(std::stod(reading), 21.5, 1.0) << reading;

    ASSERT_TRUE(client.send(InstrumentSim::requestFrame(5, "37;000000;")));
    const std::string challengeText = FieldOf(client.readLine());
    ASSERT_EQ(challengeText.size(), 42u);
    InstrumentSim::Challenge challenge;
    // Each pair of hex digits is turned back into one challenge byte.
    for (std::size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<uint8_t>(std::stoi(challengeText.substr(2 * i, 2), nullptr, 16));
    const std::string value = InstrumentSim::authorizationValue(challenge, 1, "demo");
    ASSERT_TRUE(client.send(InstrumentSim::requestFrame(5, "38;000000;" + value + ";")));
    EXPECT_EQ(client.readLine(), InstrumentSim::answerFrame(5, {"$0"}));

    client.close();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // pid is cleared so that TearDown does not signal the process again.
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
