#pragma once

// The password setter's own serial transport: one request at a time on the port chosen in the main
// window, the answer collected under the reply time limit, and the checks of answers that carry one
// value field. Everything runs on the window thread, inside the main window's run handlers.

#include "comm/Comm.h"

#include <cstdint>
#include <string>

namespace InPort3 {

// Result codes of OpenPortByName and Transact.
inline constexpr int32_t ResultOk = 0;              // done; from Transact also when StopFlag was set
inline constexpr int32_t ResultPortOpenFailed = 5;  // CreateFileA failed
inline constexpr int32_t ResultPortSetupFailed = 6; // a set-up call failed; the handle is closed again
inline constexpr int32_t ResultNoAnswer = 11;       // no "!" within ReplyTimeout
inline constexpr int32_t ResultBrokenAnswer = 12;   // a read failed, the line fell silent, or too long
inline constexpr int32_t ResultNotSent = 13;        // bad request length, or the write failed

// Answers hold fewer than this many characters from their first byte through the CR.
inline constexpr std::size_t AnswerLimit = 250;
inline constexpr std::size_t MinRequestLength = 2;
inline constexpr std::size_t MaxRequestLength = 220;

extern std::string PortName; // the COM name to open, such as "COM2"
extern int32_t BaudRate;     // line speed, applied at each open
extern double ReplyTimeout;  // days allowed from the end of the write to the answer's "!"
extern HANDLE PortHandle;    // the open port; the run handler closes it
extern int32_t StopFlag;     // non-zero: the running exchange ends at its next pass

int32_t OpenPortByName(const std::string& Name);
bool ReadPortByte(uint8_t& B);
// Text on entry: the request without CRC, ":" first. On 0 it holds the answer through its CR.
int32_t Transact(std::string& Text);
// On true Text is replaced by the value field's characters as received.
bool ParseByteAnswer(std::string& Text, int32_t Address, int32_t& Value);
bool ParseWordAnswer(std::string& Text, int32_t Address, int32_t& Value);

void ByteToHex(uint8_t B, std::string& Text);
int HexCharToNibble(const std::string& Text, int Default);
void NibbleToHexDigit(int N, std::string& Text);

} // namespace InPort3
