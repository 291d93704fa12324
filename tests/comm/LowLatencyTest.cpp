// A port's driver is asked for low latency while the port is open, where it
// offers that, and gets its own setting back at the close.
#include "Comm.h"
#include "PtyPair.h"
#include "TempConfigHome.h"
#include "TtyLine.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <vector>

namespace {

HANDLE OpenPort(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
}

// A driver of serial settings that the test controls: its flags, what it was
// told to set, and whether it refuses reads or writes of its settings.
struct Driver {
    int flags = 0;
    int refuseGet = 0;         // errno for TIOCGSERIAL, 0: answers
    int refuseSet = 0;         // errno for TIOCSSERIAL, 0: accepts
    std::vector<int> setFlags; // the flags of each accepted change
    int changesAsked = 0;      // accepted or refused
};
Driver* driver = nullptr;

int DriverCall(int, unsigned long request, void* settings) {
    auto* serial = static_cast<serial_struct*>(settings);
    if (request == TIOCSSERIAL) ++driver->changesAsked;
    int refusal = request == TIOCGSERIAL ? driver->refuseGet : driver->refuseSet;
    if (refusal != 0) {
        errno = refusal;
        return -1;
    }
    if (request == TIOCGSERIAL) {
        *serial = serial_struct{};
        serial->flags = driver->flags;
        serial->baud_base = 24000000;
    } else {
        EXPECT_EQ(serial->baud_base, 24000000) << "the other settings go back as they were read";
        driver->flags = serial->flags;
        driver->setFlags.push_back(serial->flags);
    }
    return 0;
}

class LowLatency : public ::testing::Test {
  protected:
    void SetUp() override { driver = &fake; }
    void TearDown() override {
        if (replaced) comm::tty::ReplaceSerialSettingsCall(replaced);
        driver = nullptr;
    }
    void useFakeDriver() { replaced = comm::tty::ReplaceSerialSettingsCall(DriverCall); }

    TempConfigHome config;
    PtyPair line{"COM3"};
    Driver fake;
    comm::tty::SerialSettingsCall replaced = nullptr;
};

} // namespace

TEST_F(LowLatency, TheOpenTurnsItOnAndTheCloseGivesThePreviousSettingBack) {
    const struct {
        const char* what;
        int before;
        std::vector<int> setWhileOpen;
        std::vector<int> setInAll;
    } cases[] = {
        {"off before", 0, {ASYNC_LOW_LATENCY}, {ASYNC_LOW_LATENCY, 0}},
        {"off, other flags kept",
         ASYNC_SKIP_TEST,
         {ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY},
         {ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY, ASYNC_SKIP_TEST}},
        {"on already: nothing changes", ASYNC_LOW_LATENCY, {}, {}},
    };
    useFakeDriver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = Driver{};
        fake.flags = c.before;
        HANDLE port = OpenPort("COM3");
        ASSERT_GT(port, 0);
        EXPECT_EQ(fake.setFlags, c.setWhileOpen);
        EXPECT_TRUE(CloseHandle(port));
        EXPECT_EQ(fake.setFlags, c.setInAll);
        EXPECT_EQ(fake.flags, c.before);
    }
}

TEST_F(LowLatency, ADriverWithoutItOrThatRefusesChangesNothingAndIsNoError) {
    const struct {
        const char* what;
        int refuseGet;
        int refuseSet;
        int changesAsked;
    } cases[] = {
        {"no serial settings", ENOTTY, 0, 0},
        {"refuses the change", 0, EPERM, 1},
    };
    useFakeDriver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = Driver{};
        fake.refuseGet = c.refuseGet;
        fake.refuseSet = c.refuseSet;
        HANDLE port = OpenPort("COM3");
        ASSERT_GT(port, 0);
        const COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
        EXPECT_TRUE(SetCommTimeouts(port, &atOnce));
        EXPECT_TRUE(WriteFile(port, "x", 1, nullptr, nullptr));
        EXPECT_TRUE(CloseHandle(port));
        EXPECT_EQ(fake.flags, 0);
        // A change that was refused is not undone at the close.
        EXPECT_EQ(fake.changesAsked, c.changesAsked);
    }
}

TEST_F(LowLatency, APseudoTerminalHasNoSuchSettingAndOpensAsEver) {
    HANDLE port = OpenPort("COM3");
    ASSERT_GT(port, 0);
    EXPECT_FALSE(comm::tty::LowLatency(CommDescriptor(port)).has_value());
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_TRUE(CloseHandle(port));
}
