#pragma once

// The line of the link tests: the simulated meter at address 1, whose channel 0 reads 12.5, at the
// far end of the link's port 2; the request it answers, and the steps that differ between the two
// variants of the link.
#include "InstrumentSim.h"
#include "LinkVariant.h"
#include "MoreCOM.h"

#ifdef MORECOM_LOGGER
#include "Comm.h"
#endif

#include <cstdint>
#include <cstdlib>
#include <string>

inline constexpr double kSecond = 1.0 / 86400; // the link's time limits are fractions of a day
inline const std::string kBody = "1;0;";       // command 1, channel 0

// Puts the meter on the simulator's line and points port 2 at it, with no Stop pending: OpenPort
// opens that line next.
inline void PointPortAtMeter(InstrumentSim& sim) {
    InstrumentSim::Instrument meter;
    meter.channels[0] = "12.5";
    sim.setInstrument(1, meter);
    setenv("COM2", sim.path().c_str(), 1);
    MoreCOM::PortIndex = 1;
    MoreCOM::StopFlag = 0;
}

// What the caller hands to SendReceive: the logger's link frames the body
// itself, the tester's callers pass the whole frame.
inline std::string RequestText(const std::string& body, int32_t address) {
    return kLogger ? body : MoreCOM::RequestFrame(address, body);
}

inline bool Exchange(std::string& text, int32_t address, double timeOut) {
    return MoreCOM::SendReceive(text, 255, kLogger ? address : 0, timeOut);
}

// The logger's link has no ClosePort of its own.
inline void CloseTheirPort() {
#ifdef MORECOM_LOGGER
    if (MoreCOM::PortHandle != 0) CloseHandle(MoreCOM::PortHandle);
    MoreCOM::PortHandle = 0;
#else
    MoreCOM::ClosePort();
#endif
}
