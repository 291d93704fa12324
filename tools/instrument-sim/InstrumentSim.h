#pragma once

// Simulated instruments on the far end of a pseudo-terminal.
//
// An InstrumentSim creates a pseudo-terminal and serves it on a thread of its own: every request that
// arrives on the line (":" address ";" body CRC CR, with or without the 0xFF lead byte) is logged as
// received and answered by the instrument configured at that address, the way the real instruments
// answer, through the faults that the test has switched on. Tests point a COM name at path():
//
//     InstrumentSim sim;
//     InstrumentSim::Instrument meter;
//     meter.channels[0] = "12.5";
//     sim.setInstrument(1, meter);
//     qputenv("COM2", QByteArray::fromStdString(sim.path()));
//
// The simulator never opens the slave side, so a client may open it exclusively (TIOCEXCL) and
// open it again after closing it. (A pseudo-terminal keeps the exclusive mode after the last
// close while the master lives: a client clears it with TIOCNXCL before it closes, or only root
// can open the line again.) It frames, checks and answers with its own code, independent of
// the link's, so that a fault in one is not mirrored by the other.
//
// Commands answered:
//   0   identify               answer field: the device type in decimal ("58")
//   1   read a channel         body "1;" channel ";"; answer field: the channel's text ("12.5", "$12")
//   37  read a parameter       body "37;" IdPar ";"; answer field: the parameter's text (hex bytes)
//   38  write a parameter      body "38;" IdPar ";" value ";"; stores the value, answers "$0"
//   37/38 on IdPar "000000"    the authorization exchange: 37 gives a 21-byte challenge as 42 hex
//                              digits; 38 takes the level byte and the SHA-1 digest (each 32-bit word
//                              least significant byte first) of challenge, level and password as 42
//                              hex digits, answers "$0" when it matches a configured level, else "$1".
// A request to an address without an instrument, for an unknown channel or identifier, with a wrong
// CRC or with a command not listed gets no answer. All mutators and readers are thread-safe.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InstrumentSim {
  public:
    using Challenge = std::array<uint8_t, 21>;
    using Digest = std::array<uint8_t, 20>;

    // One instrument at one address.
    struct Instrument {
        int deviceType = 58;                           // command 0
        std::map<int, std::string> channels;           // command 1: channel -> answer field
        std::map<std::string, std::string> parameters; // commands 37/38: IdPar -> field text
        std::map<uint8_t, std::string> levels;         // authorization: level -> password bytes
        std::optional<Challenge> challenge;            // fixed challenge; a random one when empty
    };

    // How an answer ends.
    enum class Ending { Cr, CrLf, None };

    // Faults applied to every answer from now on; the default is a well-behaved line. Content
    // faults (garbage, answerAddress, badCrc, ending, tooLong) apply to the answers the simulator
    // frames; timing faults (late, paced, split) and hang-up apply to every answer, raw ones too.
    struct Faults {
        bool silent = false;              // log the request, answer nothing and change nothing
        int lateMs = 0;                   // wait this long before the first byte of the answer
        bool paced = false;               // the line's baud rate both ways: the answer starts no
                                          // sooner than the request's characters' time after its
                                          // first byte came, and goes out one byte per character
                                          // time
        int splitPieces = 1;              // write the answer in this many pieces ...
        int splitGapMs = 0;               // ... with this gap between them
        std::string garbage;              // bytes sent before the "!"
        std::optional<int> answerAddress; // answer as if from this address
        bool badCrc = false;              // send the CRC plus one
        Ending ending = Ending::Cr;       // CR (normal), CR LF, or nothing after the CRC
        int tooLong = 0;                  // > 0: answer of exactly this many characters from "!"
                                          // through the ending (the field padded with leading
                                          // zeros, CRC right)
        bool hangUp = false;              // close the line instead of answering
        std::string trailer;              // bytes sent after the whole answer ...
        int trailerGapMs = 0;             // ... this long after it (a late LF behind the CR)
    };

    // A request as received.
    struct Request {
        std::string raw;                 // the bytes through the CR, as they came
        bool leadByte = false;           // the frame began with 0xFF
        bool crcOk = false;              // the CRC checked out
        int address = -1;                // the address field
        std::vector<std::string> fields; // the body's fields, the command first
    };

    // What an answer hook wants sent instead of the configured answer.
    struct Reply {
        enum class Kind { Field, Raw, Silence };
        Kind kind = Kind::Silence;
        std::string text;
        // One data field, framed by the simulator with the request's address and its CRC.
        static Reply field(std::string value) { return {Kind::Field, std::move(value)}; }
        // Bytes sent exactly as given (timing faults still apply).
        static Reply raw(std::string bytes) { return {Kind::Raw, std::move(bytes)}; }
        static Reply silence() { return {Kind::Silence, {}}; }
    };
    // Called on the simulator's thread for every request frame (":" ... CR; also those with a wrong
    // CRC: see Request::crcOk), before the configured answer, unless the line is silent or hangs
    // up; std::nullopt means "answer as configured". It may call the simulator's methods.
    using AnswerHook = std::function<std::optional<Reply>(const Request&)>;

    // Creates the pseudo-terminal and starts serving; throws std::system_error when it cannot.
    InstrumentSim();
    // Stops the thread and closes the line.
    ~InstrumentSim();
    InstrumentSim(const InstrumentSim&) = delete;
    InstrumentSim& operator=(const InstrumentSim&) = delete;

    // The slave side's path, such as /dev/pts/7.
    std::string path() const;

    // Configuration, by address. The setters of single values create a default instrument
    // (device type 58) at an address that has none.
    void setInstrument(int address, Instrument instrument);
    void removeInstrument(int address);
    std::optional<Instrument> instrument(int address) const;
    void setChannel(int address, int channel, std::string value);
    void setParameter(int address, const std::string& id, std::string value);
    std::optional<std::string> parameter(int address, const std::string& id) const;
    // Password word n (1..3) is the parameter "00500n": four hex digits, low byte first.
    void setPassword(int address, int n, uint16_t word);
    std::optional<uint16_t> password(int address, int n) const;
    void setLevel(int address, uint8_t level, std::string password);
    // The challenge last sent to the address, until an answer request uses it up.
    std::optional<Challenge> pendingChallenge(int address) const;
    // The level last accepted at the address.
    std::optional<int> grantedLevel(int address) const;

    void setFaults(const Faults& faults);
    void clearFaults() { setFaults(Faults{}); }
    void setAnswerHook(AnswerHook hook);

    // The log of requests received, raw bytes each, oldest first.
    std::vector<std::string> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // Waits until at least count requests are logged; false at the timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until at least count bytes have been read off the line; false at the timeout.
    bool waitForBytesRead(std::size_t count, std::chrono::milliseconds timeout) const;
    // Number of answers written completely, and when the last one's last byte was written.
    std::size_t answerCount() const;
    bool waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const;
    std::chrono::steady_clock::time_point lastAnswerTime() const;

    // Closes the master side now: the client's reads and writes then fail (EIO). The line is gone.
    void hangUp();
    bool hungUp() const;

    // The protocol pieces, for tests that want to build or check frames themselves.
    static uint16_t crc16(std::string_view text); // CRC-16/MODBUS
    // "!" address ";" fields each followed by ";" CRC CR.
    static std::string answerFrame(int address, const std::vector<std::string>& fields);
    // 0xFF (when leadByte) ":" address ";" body CRC CR; body ends with ";".
    static std::string requestFrame(int address, std::string_view body, bool leadByte = true);
    static Digest sha1(std::string_view message); // the standard's byte order
    // The 42-digit value of an authorization answer request: level, then the digest of challenge,
    // level and password with each 32-bit word least significant byte first, as hex text.
    static std::string authorizationValue(const Challenge& challenge, uint8_t level,
                                          std::string_view password);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
