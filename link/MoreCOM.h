#pragma once

// The serial device link: request frames, the answer parser, the port and
// one request/answer exchange under a time limit, and the link's error texts.
//
// One source in two builds: morecom_tester (the parameter tester's link, which
// times answers and gets whole frames from its callers) and morecom_logger
// (MORECOM_LOGGER defined: the measurement logger's link, which frames the
// request itself from a body and an address and has no answer time and no
// ClosePort). Texts are single-byte Windows-1251 strings.
#include "Crc16.h"
#include "WinTypes.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace MoreCOM {

inline constexpr int kAnswerFieldCount = 60;
inline constexpr size_t kMaxTextLength = 255;

// Module state.
extern int32_t BaudRate;  // line speed applied by each OpenPort
extern int32_t PortIndex; // 0-based: OpenPort opens "COM" PortIndex+1
extern HANDLE PortHandle; // the port SendReceive uses; 0 when none is open
extern int32_t StopFlag;  // non-zero: the running exchange gives up at its next pass
extern double TimeOut;    // answer time limit, a fraction of a day
extern int32_t ErrorCode; // code of the last failure, see ErrorText
extern std::array<std::string, kAnswerFieldCount> AnswerFields;
#ifndef MORECOM_LOGGER
extern double AnswerTime; // ms from the end of the write to the "!"; even
extern int32_t TickCount; // 2 ms ticks of the exchange's timer, taken at the "!"
extern uint32_t TimerId;  // the running answer timer; 0 when none
#endif

// Character classes of an answer's address and CRC, and of its data fields.
bool IsNumberChar(char C);
bool IsFieldChar(char C);

// The request frame: 0xFF ":" Address ";" Body CRC CR, the CRC taken over
// everything after the ":". Body ends with ";".
std::string RequestFrame(int32_t Address, std::string_view Body);

// Checks an answer frame from Address carrying Count data fields and splits
// the fields into Fields[0..Count-1]. Refuses a Count above 60 or above the
// size of Fields.
bool ParseAnswer(std::string_view Text, int32_t Address, std::span<std::string> Fields, int32_t Count);

// Opens and sets up the port chosen by PortIndex at BaudRate. False: no port
// open, PortHandle 0, ErrorCode 5, 6 or 21.
bool OpenPort();
#ifndef MORECOM_LOGGER
void ClosePort();
#endif

// One exchange on PortHandle. On entry Text is the request: the whole frame
// in the tester (Address ignored), the body alone in the logger (framed for
// Address). True: Text holds the answer from "!" through CR, cut to Capacity
// characters. False: ErrorCode says why (0 after a stop), Text unchanged.
bool SendReceive(std::string& Text, int32_t Capacity, int32_t Address, double TimeOut);

// The Russian text of a link error code.
QString ErrorText(int32_t Code);

} // namespace MoreCOM
