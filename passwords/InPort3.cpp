#include "InPort3.h"

#include "Crc16.h"
#include "vcl/Clock.h"
#include "vcl/Messages.h"

#include <poll.h>

#include <optional>
#include <string_view>

namespace InPort3 {

std::string PortName;
int32_t BaudRate = 0;
double ReplyTimeout = 0;
HANDLE PortHandle = 0;
int32_t StopFlag = 0;

namespace {

// The port's read time-out: how long a read waits for its first byte.
constexpr DWORD FirstByteWaitMs = 50;
constexpr DWORD ReadChunk = 100;

bool PortHasInput(int descriptor) {
    pollfd port{descriptor, POLLIN, 0};
    return poll(&port, 1, 0) > 0;
}

// A read with the port's time-outs: what has come, or the first byte within 50 ms. The wait for
// that byte is spent in the window message loop, blocked until the port has input, a window event
// arrives or the time-out passes, so the window stays responsive and the processor idle.
bool ReadPort(char* buffer, DWORD size, DWORD& received) {
    received = 0;
    const int descriptor = CommDescriptor(PortHandle);
    const double deadline = vcl::Now() + FirstByteWaitMs / vcl::kMillisecondsPerDay;
    while (!PortHasInput(descriptor) && vcl::Now() <= deadline)
        vcl::WaitForInputOrMessage(descriptor, deadline);
    if (!PortHasInput(descriptor)) return true;
    if (ReadFile(PortHandle, buffer, size, &received, nullptr)) return true;
    // A line that hung up stays readable: the failed read still takes its time-out, so the caller's
    // passes do not race.
    while (vcl::Now() <= deadline)
        vcl::WaitForInputOrMessage(-1, deadline);
    return false;
}

bool IsValueChar(char c) {
    return c == '$' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}
bool IsHexValueChar(char c) {
    return IsValueChar(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A field's number: "-"? decimal digits within the signed 32-bit range, or "$" and hexadecimal
// digits, at most eight of them significant, taken as a signed 32-bit pattern.
std::optional<int32_t> FieldNumber(std::string_view field) {
    if (!field.empty() && field.front() == '$') {
        field.remove_prefix(1);
        if (field.empty()) return std::nullopt;
        uint32_t bits = 0;
        int significant = 0;
        for (char c : field) {
            const int digit = HexDigitValue(c);
            if (digit < 0) return std::nullopt;
            if (significant > 0 || digit != 0) ++significant;
            if (significant > 8) return std::nullopt;
            bits = bits << 4 | uint32_t(digit);
        }
        return int32_t(bits);
    }
    const bool negative = !field.empty() && field.front() == '-';
    if (negative) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

// The longest run of a class from pos; empty when it reaches the end of the text, since every
// field must be followed by a character.
std::optional<std::string_view> FieldRun(std::string_view text, std::size_t& pos, bool (*inClass)(char)) {
    const std::size_t start = pos;
    while (pos < text.size() && inClass(text[pos]))
        ++pos;
    if (pos >= text.size()) return std::nullopt;
    return text.substr(start, pos - start);
}

// A run followed by ";" that is not the last character; pos ends past the ";".
std::optional<std::string_view> FieldWithSeparator(std::string_view text, std::size_t& pos,
                                                   bool (*inClass)(char)) {
    const auto run = FieldRun(text, pos, inClass);
    if (!run || text[pos] != ';' || pos + 1 >= text.size()) return std::nullopt;
    ++pos;
    return run;
}

struct CheckedAnswer {
    int32_t address;
    std::string_view value;
    uint16_t crc; // over the characters after "!" through the ";" after the value
    int32_t crcField;
};

// The frame checks shared by byte and word answers: "!", address ";", one value field ";",
// CRC, then LF or CR.
std::optional<CheckedAnswer> CheckAnswer(std::string_view text, bool (*valueClass)(char)) {
    const std::size_t bang = text.find('!');
    if (bang == std::string_view::npos || bang + 1 >= text.size()) return std::nullopt;
    std::size_t pos = bang + 1;
    const auto addressField = FieldWithSeparator(text, pos, IsValueChar);
    if (!addressField) return std::nullopt;
    const auto address = FieldNumber(*addressField);
    if (!address) return std::nullopt;
    const auto value = FieldWithSeparator(text, pos, valueClass);
    if (!value) return std::nullopt;
    const std::size_t covered = pos - (bang + 1);
    const auto crcRun = FieldRun(text, pos, IsValueChar);
    if (!crcRun) return std::nullopt;
    const auto crcField = FieldNumber(*crcRun);
    if (!crcField || (text[pos] != '\n' && text[pos] != '\r')) return std::nullopt;
    uint16_t crc = 0xFFFF;
    for (char c : text.substr(bang + 1, covered))
        MoreCOM::Crc16Step(crc, uint8_t(c));
    return CheckedAnswer{*address, *value, crc, *crcField};
}

bool Accept(std::string& Text, int32_t Address, int32_t& Value, const CheckedAnswer& answer, int32_t value,
            int32_t maxValue) {
    if (answer.crcField != answer.crc || answer.address != Address || value < 0 || value > maxValue)
        return false;
    Value = value;
    Text = std::string(answer.value);
    return true;
}

} // namespace

int32_t OpenPortByName(const std::string& Name) {
    PortHandle = CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    if (PortHandle < 0) return ResultPortOpenFailed;

    DCB dcb{};
    dcb.DCBlength = 28;
    dcb.BaudRate = DWORD(BaudRate);
    dcb.Flags = DCB_BINARY | DTR_CONTROL_ENABLE << DCB_DTR_CONTROL_SHIFT |
                RTS_CONTROL_ENABLE << DCB_RTS_CONTROL_SHIFT;
    dcb.XonLim = 0;
    dcb.XoffLim = 1299;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = FirstByteWaitMs;
    timeouts.WriteTotalTimeoutMultiplier = 50;
    timeouts.WriteTotalTimeoutConstant = 500;

    const bool setUp = SetupComm(PortHandle, 300, 300) && SetCommState(PortHandle, &dcb) &&
                       SetCommTimeouts(PortHandle, &timeouts) && EscapeCommFunction(PortHandle, CLRDTR) &&
                       EscapeCommFunction(PortHandle, SETRTS) && EscapeCommFunction(PortHandle, CLRBREAK);
    if (!setUp) {
        CloseHandle(PortHandle);
        return ResultPortSetupFailed;
    }
    PurgeComm(PortHandle, PURGE_RXCLEAR);
    return ResultOk;
}

bool ReadPortByte(uint8_t& B) {
    char byte = 0;
    DWORD received = 0;
    const bool got = ReadPort(&byte, 1, received) && received == 1;
    B = got ? uint8_t(byte) : 0;
    return got;
}

int32_t Transact(std::string& Text) {
    if (Text.size() < MinRequestLength || Text.size() > MaxRequestLength) return ResultNotSent;
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 1; i < Text.size(); ++i)
        MoreCOM::Crc16Step(crc, uint8_t(Text[i]));
    Text += std::to_string(crc);
    Text += '\r';

    DWORD written = 0;
    if (!WriteFile(PortHandle, Text.data(), DWORD(Text.size()), &written, nullptr) || written != Text.size())
        return ResultNotSent;

    const double start = vcl::Now();
    uint8_t byte = 0;
    bool gotByte = false;
    for (;;) {
        gotByte = ReadPortByte(byte);
        vcl::ProcessMessages();
        if (StopFlag != 0) return ResultOk;
        if (start + ReplyTimeout < vcl::Now() || (gotByte && byte == '!')) break;
    }
    if (!gotByte) return ResultNoAnswer;

    Text.assign(1, char(byte));
    DWORD received = 0;
    for (;;) {
        char chunk[ReadChunk];
        if (!ReadPort(chunk, ReadChunk, received)) return ResultBrokenAnswer;
        for (DWORD i = 0; i < received && Text.size() < AnswerLimit; ++i)
            Text += chunk[i];
        vcl::ProcessMessages();
        if (StopFlag != 0) return ResultOk;
        if (received == 0 || Text.back() == '\r' || Text.size() >= AnswerLimit) break;
    }
    const bool complete = received > 0 && Text.size() < AnswerLimit && Text.back() == '\r';
    return complete ? ResultOk : ResultBrokenAnswer;
}

bool ParseByteAnswer(std::string& Text, int32_t Address, int32_t& Value) {
    const auto answer = CheckAnswer(Text, IsValueChar);
    if (!answer) return false;
    const auto value = FieldNumber(answer->value);
    return value && Accept(Text, Address, Value, *answer, *value, 255);
}

bool ParseWordAnswer(std::string& Text, int32_t Address, int32_t& Value) {
    const auto answer = CheckAnswer(Text, IsHexValueChar);
    if (!answer) return false;
    // The field is read as hexadecimal digits behind "$0", so an empty field reads as 0.
    const auto number = FieldNumber("$0" + std::string(answer->value));
    if (!number) return false;
    // The instrument sends the low byte first.
    const int32_t word = *number / 256 + (*number % 256) * 256;
    return Accept(Text, Address, Value, *answer, word, 65535);
}

void ByteToHex(uint8_t B, std::string& Text) {
    const auto digit = [](int n) { return char(n < 10 ? '0' + n : 'A' + (n - 10)); };
    Text = {digit(B >> 4), digit(B & 15)};
}

int HexCharToNibble(const std::string& Text, int Default) {
    const int digit = HexDigitValue(Text.front());
    return digit < 0 ? Default : digit;
}

void NibbleToHexDigit(int N, std::string& Text) {
    static constexpr const char* Shapes = "0123456789AbCdEF";
    const unsigned n = unsigned(N);
    Text = n < 16 ? std::string(1, Shapes[n]) : std::string("?");
}

} // namespace InPort3
