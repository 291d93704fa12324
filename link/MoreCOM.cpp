/*
 * Keeps the link's module state and runs one exchange at a time over it. SendReceive clears
 * ErrorCode and puts the request into FrameBuffer. Exchange writes it, then reads the port in
 * passes. TakeChunk drops bytes before "!" and gathers the answer into the same FrameBuffer up to
 * CR, until the answer is done or the time limit passes. ParseAnswer is separate: it checks an
 * answer's address, fields and CRC and fills the fields. OpenPort must have set PortHandle first,
 * and Stop works through StopFlag, which each pass checks after pumping window messages.
 */
#include "MoreCOM.h"

#include "Clock.h"
#include "Comm.h"
#include "Messages.h"
#ifndef MORECOM_LOGGER
#include "MMTimer.h"
#endif

#include <algorithm>
#include <limits>
#include <optional>

namespace MoreCOM {

int32_t BaudRate = 9600;
int32_t PortIndex = 0;
HANDLE PortHandle = 0;
int32_t StopFlag = 0;
// The limit is a fraction of a day: 1.15E-5 * 86400 is about 0.99 s.
double TimeOut = 1.15E-5;
int32_t ErrorCode = 0;
std::array<std::string, kAnswerFieldCount> AnswerFields;
#ifndef MORECOM_LOGGER
double AnswerTime = 0;
int32_t TickCount = 0;
uint32_t TimerId = 0;
#endif

namespace {

constexpr char CR = '\r';

#ifdef MORECOM_LOGGER
constexpr size_t kAnswerLimit = 250; // an answer holds at most 249 characters
// In the logger, a body longer than this is refused with code 19 before anything is written.
constexpr size_t kMaxBodyLength = 240;
// These are the write fields of COMMTIMEOUTS in ms. The tester's zeros give writes no total time
// limit.
constexpr DWORD kWriteTimeoutPerByte = 50;
constexpr DWORD kWriteTimeoutConstant = 100;
#else
constexpr size_t kAnswerLimit = 254; // an answer holds at most 253 characters
constexpr DWORD kWriteTimeoutPerByte = 0;
constexpr DWORD kWriteTimeoutConstant = 0;
#endif

constexpr DWORD kReadChunkSize = 240;
// Holds the request until the write, then is cleared and refilled with the answer; it is shared by
// all exchanges.
std::string FrameBuffer;
std::array<char, kReadChunkSize> ReadChunk;

// The parser's scratch text for the address and the CRC.
std::string NumberText;

// Appends a character to a text that keeps at most 255 characters.
void AppendShort(std::string& text, char c) {
    // A character past 255 is dropped without a word, so an overlong field is cut, not refused.
    if (text.size() < kMaxTextLength) text += c;
}

// The number rule: an optional leading "-" and one or more digits, leading
// zeros allowed, the value within [min, max].
std::optional<int64_t> NumberOf(std::string_view text, int64_t min, int64_t max) {
    // "-" alone leaves an empty text and is refused, and "-0" gives 0.
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    // The limit on the magnitude is -min for a negative text: for the int32 range it is
    // 2147483648, one more than the positive limit 2147483647.
    const uint64_t limit = negative ? 0 - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // This refuses a digit that would carry the magnitude past the limit, without overflowing.
        // With limit 2147483647 and magnitude 214748364, digit 8 is refused because
        // (2147483647-8)/10 = 214748363, while digit 7 is kept, giving the limit itself.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic lets the magnitude 2^63 come out as the int64 minimum.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

#ifndef MORECOM_LOGGER
// The answer timer counts 2 ms ticks from the end of the write; it needs no
// thread that wakes for each of them, only their count at the "!".
void StartAnswerTimer() {
    TickCount = 0;
    TimerId = timeSetCountingEvent(2);
}

// If the tick query fails, TickCount keeps its value from StartAnswerTimer (0), so AnswerTime is
// 0.
void TakeAnswerTime() {
    DWORD ticks = 0;
    if (TimerId != 0 && timeGetEventTicks(TimerId, &ticks) == TIMERR_NOERROR)
        TickCount = static_cast<int32_t>(ticks);
    // Each tick is 2 ms: 37 ticks give 74 ms.
    AnswerTime = static_cast<double>(2u * static_cast<uint32_t>(TickCount));
}

void StopAnswerTimer() {
    // Zeroing TimerId makes a second call harmless. TakeChunk stops the timer at the "!" and
    // SendReceive stops it again after every exchange.
    if (TimerId != 0) timeKillEvent(TimerId);
    TimerId = 0;
}
#endif

// What the exchange writes: the caller's frame, or in the logger the frame
// built for Address.
std::string RequestOf(const std::string& Text, [[maybe_unused]] int32_t Address) {
#ifdef MORECOM_LOGGER
    return RequestFrame(Address, Text);
#else
    return Text;
#endif
}

#ifdef MORECOM_LOGGER
bool RefusedBeforeSending(const std::string& Text, int32_t Address) {
    // Addresses outside 0..254 are refused along with long bodies, and the port is never touched.
    return Text.size() > kMaxBodyLength || Address < 0 || Address > 254;
}
#endif

// Steps of one read pass that brought N bytes: drops what comes before the
// first "!", copies the answer up to its CR. Sets Seen and Done.
void TakeChunk(DWORD N, bool& Seen, bool& Done) {
    const char* begin = ReadChunk.data();
    const char* end = begin + N;
    // Once the "!" has been seen, later chunks are copied from their first byte.
    if (!Seen) {
        begin = std::find(begin, end, '!');
        if (begin == end) return;
        Seen = true;
#ifndef MORECOM_LOGGER
        TakeAnswerTime();
        StopAnswerTimer();
#endif
    }
    // Copying stops at kAnswerLimit, so Exchange sees the full buffer and fails with code 15.
    // Bytes after the CR in the same chunk are dropped.
    for (const char* p = begin; p != end && FrameBuffer.size() < kAnswerLimit; ++p) {
        FrameBuffer += *p;
        if (*p == CR) {
            Done = true;
            break;
        }
    }
}

// Steps 2 to 7 of the exchange; the caller does the exit.
bool Exchange(std::string& Text, int32_t Capacity, double TimeOut) {
    // Pumping messages first lets a Stop click land before the write. A stop returns false with
    // ErrorCode still 0.
    vcl::ProcessMessages();
    if (StopFlag) return false;
    DWORD written = 0;
    if (!WriteFile(PortHandle, FrameBuffer.data(), static_cast<DWORD>(FrameBuffer.size()), &written,
                   nullptr) ||
        written < FrameBuffer.size()) {
        // A short write counts as a failed write.
        ErrorCode = 16;
        return false;
    }
#ifndef MORECOM_LOGGER
    StartAnswerTimer();
#endif
    // The time limit runs from the end of the write.
    const double T0 = vcl::Now();
    bool Seen = false;
    bool Done = false;
    FrameBuffer.clear();
    for (;;) {
        vcl::ProcessMessages();
        if (StopFlag) return false;
        DWORD N = 0;
        // OpenPort's read timeouts make ReadFile return at once with whatever is buffered, often
        // zero bytes.
        if (!ReadFile(PortHandle, ReadChunk.data(), kReadChunkSize, &N, nullptr)) {
            ErrorCode = 18;
            return false;
        }
        if (N > 0) {
            TakeChunk(N, Seen, Done);
            if (FrameBuffer.size() >= kAnswerLimit) {
                ErrorCode = 15;
                return false;
            }
        }
        // The limit is checked after the chunk has been taken, so an answer that completes on the
        // last pass still counts.
        if (Done || T0 + TimeOut < vcl::Now()) break;
        // A pass that read nothing blocks until the next byte, a window event
        // or the limit instead of reading again at once; the pass after the
        // wait is the one that sees what woke it.
        if (N == 0) vcl::WaitForInputOrMessage(CommDescriptor(PortHandle), T0 + TimeOut);
    }
    if (Done) {
        // A negative Capacity gives an empty Text.
        Text = FrameBuffer.substr(0, static_cast<size_t>(std::max<int32_t>(Capacity, 0)));
        return true;
    }
    // Code 7 means a "!" came but no CR before the limit, and code 9 means no "!" at all.
    ErrorCode = Seen ? 7 : 9;
    return false;
}

} // namespace

bool IsNumberChar(char C) {
    return C == '-' || C == '.' || (C >= '0' && C <= '9');
}

bool IsFieldChar(char C) {
#ifdef MORECOM_LOGGER
    constexpr bool kHexLetters = false;
#else
    constexpr bool kHexLetters = true;
#endif
    // Hexadecimal letters are field characters only in the tester.
    return C == '$' || IsNumberChar(C) || (kHexLetters && C >= 'A' && C <= 'F');
}

std::string RequestFrame(int32_t Address, std::string_view Body) {
    std::string Text = "\xFF:" + std::to_string(Address) + ";" + std::string(Body);
    // The CRC skips the 0xFF and ":" and covers the address through the body. Address 3 with body
    // "1;5;" is checked over "3;1;5;".
    uint16_t Crc = Crc16Of(std::string_view(Text).substr(2));
    return Text + std::to_string(Crc) + CR;
}

bool ParseAnswer(std::string_view Text, int32_t Address, std::span<std::string> Fields, int32_t Count) {
    if (Count > kAnswerFieldCount || (Count > 0 && static_cast<size_t>(Count) > Fields.size())) return false;
    // Positions count from 1, as P runs over Text; At(P) is the character there.
    const size_t L = Text.size();
    // Every At(P) is preceded by a check that P <= L, so reads stay inside Text.
    auto At = [&](size_t P) { return Text[P - 1]; };
    size_t bang = Text.find('!');
    if (bang == std::string_view::npos) return false;
    // This is the 1-based position just after the "!". A "!" as the last character gives P > L and
    // a refusal.
    size_t P = bang + 2;
    if (P > L) return false;

    const size_t Start = P;
    NumberText.clear();
    while (IsNumberChar(At(P))) {
        AppendShort(NumberText, At(P));
        if (++P > L) return false;
    }
    std::optional<int64_t> address =
        NumberOf(NumberText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    // An empty address fails NumberOf. The address must end with ";" and have at least one
    // character after it.
    if (!address || At(P) != ';' || P + 1 > L || *address != Address) return false;
    ++P;

    // A field may be empty. Any character outside the field class must be the ";" that ends it.
    for (int32_t k = 0; k < Count; ++k) {
        Fields[k].clear();
        while (IsFieldChar(At(P))) {
            AppendShort(Fields[k], At(P));
            if (++P > L) return false;
        }
        if (At(P) != ';' || P + 1 > L) return false;
        ++P;
    }

    // Last is the ";" before the CRC. For "!3;12;4567\r" with one field, Start is 2 and Last is 6,
    // so the CRC covers "3;12;".
    const size_t Last = P - 1;
    NumberText.clear();
    while (IsNumberChar(At(P))) {
        AppendShort(NumberText, At(P));
        if (++P > L) return false;
    }
    std::optional<int64_t> crc =
        NumberOf(NumberText, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    if (!crc || At(P) != CR) return false;

    uint16_t Crc = Crc16Of(Text.substr(Start - 1, Last - Start + 1));
    // The decimal CRC is read as int64 and compared after conversion to 32 bits.
    return Crc == static_cast<uint32_t>(*crc);
}

bool OpenPort() {
    std::string Name = "COM" + std::to_string(PortIndex + 1);
    // The port is opened without sharing, so a second open of the same COM port fails with code 5.
    PortHandle = CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        ErrorCode = 5;
        PortHandle = 0;
        return false;
    }
    // Code 21 goes to a name that opens but is no character device.
    if (GetFileType(PortHandle) != FILE_TYPE_CHAR) {
        CloseHandle(PortHandle);
        PortHandle = 0;
        ErrorCode = 21;
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = 28;
    dcb.BaudRate = static_cast<DWORD>(BaudRate);
    dcb.Flags = 0x1011;
    dcb.XoffLim = 1299;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // With MAXDWORD read interval and zero read totals, each read returns immediately.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, kWriteTimeoutPerByte, kWriteTimeoutConstant};
    // The first step that fails ends the chain: the port is closed and the code is 6.
    bool setUp = SetupComm(PortHandle, 300, 300) && SetCommState(PortHandle, &dcb) &&
                 SetCommTimeouts(PortHandle, &timeouts) && EscapeCommFunction(PortHandle, SETRTS) &&
                 EscapeCommFunction(PortHandle, CLRDTR) && EscapeCommFunction(PortHandle, CLRBREAK);
    if (!setUp) {
        CloseHandle(PortHandle);
        PortHandle = 0;
        ErrorCode = 6;
        return false;
    }
    // Bytes already waiting are discarded so the first exchange cannot take an old answer.
    PurgeComm(PortHandle, PURGE_RXCLEAR);
    return true;
}

#ifndef MORECOM_LOGGER
void ClosePort() {
    if (PortHandle != 0) CloseHandle(PortHandle);
    PortHandle = 0;
}
#endif

bool SendReceive(std::string& Text, int32_t Capacity, int32_t Address, double TimeOut) {
    ErrorCode = 0;
#ifdef MORECOM_LOGGER
    if (RefusedBeforeSending(Text, Address)) {
        ErrorCode = 19;
        return false;
    }
#else
    // Clearing TimerId means a write failure before StartAnswerTimer does not kill an old timer
    // id.
    TimerId = 0;
#endif
    FrameBuffer = RequestOf(Text, Address);
    bool result = Exchange(Text, Capacity, TimeOut);
#ifndef MORECOM_LOGGER
    StopAnswerTimer();
#endif
    return result;
}

QString ErrorText(int32_t Code) {
    switch (Code) {
#ifdef MORECOM_LOGGER
    case 0:
        return QStringLiteral("Ошибок нет");
#else
    case 0:
        return QStringLiteral("Усё нормально, ШЕФ !!!");
#endif
    case 5:
        return QStringLiteral("Нельзя открыть   COM-порт");
    case 6:
        return QStringLiteral("Ошибка установок COM-порта");
    case 7:
        return QStringLiteral("Неправильный ответ");
    case 9:
        return QStringLiteral("Нет ответа");
    case 10:
        return QStringLiteral("Неизвестный  прибор");
    case 15:
        return QStringLiteral("Ошибочная длина строки");
    case 16:
        return QStringLiteral("Невозможно записать в COM-порт");
    case 17:
        return QStringLiteral("Досрочное завершение операции");
    case 18:
        return QStringLiteral("Невозможно считать из COM-порта");
    case 21:
        return QStringLiteral("COM-порт не существует");
    default:
        // Codes without a text of their own, such as the logger's 19, get the generic text
        // followed by the number.
        return QStringLiteral("Неизвестная ошибка  ") + QString::number(Code);
    }
}

} // namespace MoreCOM
