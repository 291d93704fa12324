/*
 * Tests the Win32-style serial calls (CreateFileA, SetCommState, SetCommTimeouts, ReadFile,
 * WriteFile and the rest) on Linux, with a pseudo terminal pair as the device. In PortTest a
 * PtyPair named COM3 gives the far end of the line, and SetUp opens COM3 at 9600 baud, 8 data
 * bits, no parity, one stop bit, with timeouts that make reads return at once; each test then sets
 * what it needs. CommDescriptor gives the file descriptor behind a handle, so the tests can ask
 * the kernel for the speed and the queued bytes. Other tests cover handles and names that are no
 * ports.
 */
#include "Comm.h"
#include "PtyPair.h"
#include "TempConfigHome.h"
#include "WaitFor.h"

#include <asm/termbits.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE OpenPort(const char* name) {
    return CreateFileA(name, kReadWrite, 0, nullptr, OPEN_EXISTING, 0, 0);
}

DCB LineAt(DWORD baudRate) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baudRate;
    // Bit 0 is binary, DTR control 1 sits in bits 4 and 5 and RTS control 1 in bits 12 and 13.
    dcb.Flags = 0x1011; // binary, DTR and RTS on
    dcb.XoffLim = 1299;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return dcb;
}

// An interval of MAXDWORD with zero read totals makes a read return at once with whatever is
// queued, even nothing.
constexpr COMMTIMEOUTS kReturnAtOnce{MAXDWORD, 0, 0, 0, 0};

class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handle = OpenPort("COM3");
        ASSERT_GT(handle, 0);
        DCB dcb = LineAt(9600);
        ASSERT_TRUE(SetCommState(handle, &dcb));
        ASSERT_TRUE(SetCommTimeouts(handle, &kReturnAtOnce));
    }
    void TearDown() override {
        if (handle > 0) CloseHandle(handle);
    }
    std::string readAll(DWORD size = 64) {
        std::string buffer(size, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(handle, buffer.data(), size, &got, nullptr));
        buffer.resize(got);
        return buffer;
    }
    void setTimeouts(const COMMTIMEOUTS& timeouts) { ASSERT_TRUE(SetCommTimeouts(handle, &timeouts)); }
    // Waits until count bytes that the line sent wait in the port's input queue.
    bool arrived(int count, std::chrono::milliseconds limit = 10s) {
        return WaitFor(
            [&] {
                int waiting = 0;
                // FIONREAD counts the bytes queued for reading; a failing ioctl counts as not yet
                // arrived.
                return ioctl(CommDescriptor(handle), FIONREAD, &waiting) == 0 && waiting >= count;
            },
            limit);
    }

    TempConfigHome config;
    // Built after config and torn down before it; its name COM3 is what SetUp opens.
    PtyPair line{"COM3"};
    HANDLE handle = 0;
};

unsigned SpeedOf(HANDLE handle) {
    termios2 settings{};
    // termios2 holds the rate as a plain number in c_ospeed, so rates without a termios constant
    // can be read back.
    EXPECT_EQ(ioctl(CommDescriptor(handle), TCGETS2, &settings), 0);
    return settings.c_ospeed;
}

} // namespace

TEST_F(PortTest, APseudoTerminalIsACharacterDevice) {
    EXPECT_EQ(GetFileType(handle), FILE_TYPE_CHAR);
    EXPECT_TRUE(SetupComm(handle, 300, 300));
    EXPECT_GE(CommDescriptor(handle), 0);
}

TEST_F(PortTest, EveryBaudRateOfTheListsIsSet) {
    // 14400 and 28800 have no standard Linux speed constant, so reading them back shows the exact
    // rate was set.
    for (DWORD baud :
         {110u, 300u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u, 57600u, 115200u}) {
        DCB dcb = LineAt(baud);
        EXPECT_TRUE(SetCommState(handle, &dcb)) << baud;
        EXPECT_EQ(SpeedOf(handle), baud);
    }
}

TEST_F(PortTest, LineSettingsThatCannotBeMadeAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(DCB&);
    } cases[] = {
        {"baud rate 0", [](DCB& d) { d.BaudRate = 0; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
        {"1.5 stop bits at 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"DSR flow control", [](DCB& d) { d.Flags |= 0x0008; }},
        {"DTR handshake", [](DCB& d) { d.Flags = (d.Flags & ~0x30u) | (DTR_CONTROL_HANDSHAKE << 4); }},
    };
    for (const Case& c : cases) {
        DCB dcb = LineAt(9600);
        c.spoil(dcb);
        EXPECT_FALSE(SetCommState(handle, &dcb)) << c.what;
        // Every refused setting leaves ERROR_INVALID_PARAMETER as the last error.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
}

TEST_F(PortTest, ModemLinesAndBreakOfAPseudoTerminalSucceedDoingNothing) {
    for (DWORD function : {SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK})
        EXPECT_TRUE(EscapeCommFunction(handle, function)) << function;
    EXPECT_FALSE(EscapeCommFunction(handle, 77));
}

TEST_F(PortTest, WrittenBytesReachTheLine) {
    // The leading 0xFF byte shows bytes reach the line as they are, not as text.
    std::string frame = "\xFF:1;37;000000;59628\r";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(line.receive(frame.size(), 5s), frame);
}

TEST_F(PortTest, AWriteTotalBoundsAWriteTheLineDoesNotTake) {
    // Nobody reads the line: once its queues are full, the write waits.
    setTimeouts({MAXDWORD, 0, 0, 0, 100});
    std::string flood(4 << 20, 'x');
    DWORD written = 0;
    auto start = Clock::now();
    EXPECT_TRUE(WriteFile(handle, flood.data(), static_cast<DWORD>(flood.size()), &written, nullptr));
    EXPECT_LT(written, flood.size());
    EXPECT_GE(Clock::now() - start, 100ms);
}

TEST_F(PortTest, AReadReturnsAtOnceWithWhatHasArrived) {
    // With the at-once timeouts, a read on an empty queue succeeds with nothing.
    EXPECT_EQ(readAll(), "");
    line.send("!1;5;");
    ASSERT_TRUE(arrived(5));
    // A read of 3 takes only part of the 5 queued bytes; the rest stays for the next read.
    EXPECT_EQ(readAll(3), "!1;");
    EXPECT_EQ(readAll(), "5;");
}

TEST_F(PortTest, AFirstByteWaitReturnsWithTheFirstBytes) {
    // Interval and multiplier at MAXDWORD with a constant of 10000 wait up to 10 s for a first
    // byte and return as soon as any arrives.
    setTimeouts({MAXDWORD, MAXDWORD, 10000, 0, 0});
    std::thread instrument([this] {
        std::this_thread::sleep_for(50ms);
        line.send("!");
    });
    auto start = Clock::now();
    EXPECT_EQ(readAll(), "!");
    EXPECT_LT(Clock::now() - start, 5s);
    instrument.join();
}

TEST_F(PortTest, AFirstByteWaitEndsEmptyAfterItsTime) {
    // With no byte sent, the same wait ends empty once its 50 ms are up.
    setTimeouts({MAXDWORD, MAXDWORD, 50, 0, 0});
    auto start = Clock::now();
    EXPECT_EQ(readAll(), "");
    EXPECT_GE(Clock::now() - start, 50ms);
}

TEST_F(PortTest, ATotalTimeoutEndsAReadWithWhatCame) {
    // No interval limit and a 100 ms total: the read asks for 10, gets the 2 sent, and ends when
    // the total runs out.
    setTimeouts({0, 0, 100, 0, 0});
    line.send("ab");
    auto start = Clock::now();
    EXPECT_EQ(readAll(10), "ab");
    EXPECT_GE(Clock::now() - start, 100ms);
}

TEST_F(PortTest, AReadWithoutTimeoutsWaitsForTheWholeBuffer) {
    // All zero: the read waits until the whole 5 bytes came, across both sends.
    setTimeouts({0, 0, 0, 0, 0});
    std::thread instrument([this] {
        line.send("12");
        std::this_thread::sleep_for(30ms);
        line.send("345");
    });
    EXPECT_EQ(readAll(5), "12345");
    instrument.join();
}

TEST_F(PortTest, PurgeDropsWhatWasReceived) {
    line.send("stale bytes");
    // Waiting for all 11 bytes to be queued first keeps any from arriving after the purge.
    ASSERT_TRUE(arrived(11));
    EXPECT_TRUE(PurgeComm(handle, PURGE_RXCLEAR));
    EXPECT_EQ(readAll(), "");
}

TEST_F(PortTest, AHangUpFailsReadsAndWrites) {
    // Once the far end hangs up, reads fail with a count of 0 and writes fail too.
    line.hangUp();
    char buffer[8];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
}

TEST_F(PortTest, APortOpensOnlyOnceAtATime) {
    // A second open of a port that is open fails with ERROR_ACCESS_DENIED; after closing, it opens
    // again with a new handle.
    EXPECT_EQ(OpenPort("COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(handle));
    HANDLE again = OpenPort("COM3");
    EXPECT_GT(again, 0);
    EXPECT_NE(again, handle);
    // TearDown then closes the new handle.
    handle = again;
}

TEST_F(PortTest, AClosedHandleIsNoLongerAPort) {
    HANDLE closed = handle;
    ASSERT_TRUE(CloseHandle(handle));
    // Zeroed so TearDown does not close it a second time.
    handle = 0;
    DWORD count = 0;
    EXPECT_FALSE(WriteFile(closed, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(CommDescriptor(closed), -1);
}

TEST(Comm, NoHandleIsNoPort) {
    DWORD count = 0;
    // Handle 0 is never a port: writes fail, its type is unknown and it has no descriptor.
    EXPECT_FALSE(WriteFile(0, "x", 1, &count, nullptr));
    EXPECT_EQ(GetFileType(0), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(CommDescriptor(0), -1);
}

TEST(Comm, AMissingDeviceDoesNotOpen) {
    TempConfigHome config;
    // COM4 points at a path that does not exist, so opening gives ERROR_FILE_NOT_FOUND.
    setenv("COM4", (config.path() + "/no-such-device").toLocal8Bit().constData(), 1);
    EXPECT_EQ(OpenPort("COM4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    unsetenv("COM4");
}

TEST(Comm, NamesOtherThanPortsDoNotOpen) {
    // Only names that map to a port open; a plain path, NUL and COM0 all give
    // ERROR_FILE_NOT_FOUND.
    for (const char* name : {"/etc/passwd", "NUL", "COM0"}) {
        EXPECT_EQ(OpenPort(name), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    }
}

TEST(Comm, ADeviceNamespaceNameOpensThePort) {
    TempConfigHome config;
    PtyPair line("COM10");
    HANDLE handle = OpenPort("\\\\.\\COM10");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(GetFileType(handle), FILE_TYPE_CHAR);
    CloseHandle(handle);
}

TEST(Comm, ARegularFileIsNoSerialPort) {
    TempConfigHome config;
    std::string path = config.file("COM5.txt").toStdString();
    std::ofstream(path) << "data";
    // A COM5 set to a regular file opens as a disk file, but every serial call on it fails and
    // closing leaves its content as it was.
    setenv("COM5", path.c_str(), 1);
    HANDLE handle = OpenPort("COM5");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(GetFileType(handle), FILE_TYPE_DISK);
    DCB dcb = LineAt(9600);
    EXPECT_FALSE(SetupComm(handle, 300, 300));
    EXPECT_FALSE(SetCommState(handle, &dcb));
    EXPECT_FALSE(SetCommTimeouts(handle, &kReturnAtOnce));
    EXPECT_FALSE(EscapeCommFunction(handle, SETRTS));
    EXPECT_FALSE(PurgeComm(handle, PURGE_RXCLEAR));
    EXPECT_TRUE(CloseHandle(handle));
    std::ifstream kept(path);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "data");
    unsetenv("COM5");
}
