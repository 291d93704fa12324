/*
 * Simulates instruments on a pseudo-terminal, answering each request on a thread that runs
 * State::Serve. Serve reads bytes, cuts them into lines at each CR and hands every line to
 * HandleLine. HandleLine logs the line and takes a copy of the faults and the answer hook. It then
 * builds the answer from the hook or the configured instrument and sends it through Transmit,
 * which applies the timing faults. All shared state sits behind one mutex, and the condition
 * variable is notified after each change so the waitFor methods and hangUp can block on it. The
 * waker is signalled to break the thread's blocking waits when it must stop or hang up.
 */
#include "InstrumentSim.h"

#include "SimLine.h"
#include "SimProtocol.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sys/prctl.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The parameter identifier reserved for the authorization exchange.
const std::string kAuthorizationId = "000000";
// Answer fields for a stored parameter write or an accepted authorization, and for a refused
// authorization.
const std::string kAccepted = "$0";
const std::string kRefused = "$1";

// While no client has the slave open, the master cannot tell when one opens it: look again this
// often.
constexpr auto kNoClientPoll = std::chrono::milliseconds(5);

// A line that never ends in CR is dropped once it is this long.
constexpr std::size_t kMaxLine = 4096;

// Builds the parameter identifier of password word n, for example n = 2 gives "005002".
std::string PasswordId(int n) {
    return "00500" + std::to_string(n);
}

} // namespace

// Everything the serving thread and the public methods share, kept behind a pointer in
// InstrumentSim.
struct InstrumentSim::State {
    simline::Master line;
    simline::Waker waker;

    // Guards the instruments, challenges, granted levels, faults, hook, log, counters, flags and
    // random generator; the serving thread copies faults and hook out of it before using them.
    mutable std::mutex mutex;
    // Notified after each change to the log, the byte count, the answer count or the hung-up flag.
    mutable std::condition_variable changed;
    std::map<int, Instrument> instruments;
    // The challenge last issued per address, removed when an authorization answer uses it.
    std::map<int, Challenge> challenges;
    std::map<int, int> granted;
    Faults faults;
    AnswerHook hook;
    std::vector<std::string> log;
    std::size_t answers = 0;
    std::size_t bytesRead = 0;
    Clock::time_point lastAnswer;
    // Set only by the destructor; Serve returns at the top of its next loop once it is set.
    bool stopping = false;
    // Asked for by hangUp from another thread and carried out by Serve, which owns the line's
    // reads.
    bool hangUpRequested = false;
    bool hungUp = false;
    std::mt19937 random{std::random_device{}()};

    std::thread thread; // started last, stopped first

    // When the first byte of the line being received came, and when the last request would have
    // been received whole on a real line.
    Clock::time_point firstByteCame;
    Clock::time_point wireFreeAt;

    void Serve();
    Clock::time_point ReceivedOnTheWire(std::size_t characters);
    void HandleLine(const std::string& raw, Clock::time_point received);
    std::optional<std::string> ConfiguredAnswer(const simproto::ParsedRequest& request);
    std::optional<std::string> IssueChallenge(int address, const Instrument& instrument);
    std::string CheckAuthorization(int address, const Instrument& instrument, const std::string& value);
    bool Transmit(const std::string& bytes, const Faults& shape, Clock::time_point received);
    void CloseLine();
};

// Runs until stopping is set. While the line is open it alternates between reading into pending
// and handling every complete line found there.
void InstrumentSim::State::Serve() {
    // The sleep before a paced byte ends within the stretch watched on the clock, not up to the
    // kernel's default slack of 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Bytes not yet ended by a CR, kept across reads so a request split over several reads is
    // joined.
    std::string pending;
    for (;;) {
        bool hangUpNow;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            // Asked for but not yet done, so CloseLine runs only once.
            hangUpNow = hangUpRequested && !hungUp;
        }
        if (hangUpNow) CloseLine();
        // After a hang-up the line stays closed, and the thread only sleeps on the waker until the
        // destructor signals it.
        if (!line.isOpen()) {
            simline::WaitForever(waker);
            waker.Drain();
            continue;
        }
        const std::size_t before = pending.size();
        switch (line.Read(pending, waker)) {
        case simline::Master::Input::Woken:
            waker.Drain();
            continue;
        // The client has closed the slave, so half-received bytes are dropped, and the line is
        // polled every kNoClientPoll.
        case simline::Master::Input::NoClient:
            pending.clear();
            if (simline::WaitUntil(waker, Clock::now() + kNoClientPoll)) waker.Drain();
            continue;
        case simline::Master::Input::Data:
            // Set only when the read began with nothing pending, so it is the arrival time of the
            // first byte of a new line.
            if (before == 0) firstByteCame = Clock::now();
            {
                std::lock_guard lock(mutex);
                bytesRead += pending.size() - before;
            }
            changed.notify_all();
            // The loop also stops when a handler closed the line, leaving the remaining lines
            // unanswered.
            for (std::size_t cr; line.isOpen() && (cr = pending.find('\r')) != std::string::npos;) {
                const std::string raw = pending.substr(0, cr + 1);
                pending.erase(0, cr + 1);
                HandleLine(raw, ReceivedOnTheWire(raw.size()));
            }
            // Without a CR in sight, more than kMaxLine bytes are discarded so pending cannot grow
            // without end.
            if (pending.size() > kMaxLine) pending.clear();
            continue;
        }
    }
}

// A line carries a request no faster than its baud rate: the request's last byte is on the wire its
// characters' time after its first, which follows the request before it.
Clock::time_point InstrumentSim::State::ReceivedOnTheWire(std::size_t characters) {
    // Example: with a character time of 1 ms and two 10-character requests read together at t = 0,
    // the first ends at 10 ms; the second begins at wireFreeAt, 10 ms, and ends at 20 ms.
    const auto begins = std::max(firstByteCame, wireFreeAt);
    wireFreeAt = begins + line.CharacterTime() * static_cast<long>(characters);
    return wireFreeAt;
}

// Receives one line through its CR and the time it would have been fully received. Answers the
// line at most once and counts the answer only when every byte, the trailer included, was written.
void InstrumentSim::State::HandleLine(const std::string& raw, Clock::time_point received) {
    Faults now;
    AnswerHook answerHook;
    {
        std::lock_guard lock(mutex);
        log.push_back(raw);
        // Copied under the lock so setFaults or setAnswerHook can change them meanwhile, and so
        // the hook runs without the mutex held. The mutex is not recursive, so a hook calling the
        // simulator's methods would otherwise deadlock.
        now = faults;
        answerHook = hook;
    }
    // Wakes waitForRequests for the line just logged.
    changed.notify_all();

    // The request is already logged, so a hung-up line still shows the request that triggered it.
    if (now.hangUp) {
        CloseLine();
        return;
    }
    const auto parsed = simproto::ParseRequest(raw);
    // A silent line, or a line that does not parse as a request frame, gets no answer and no hook
    // call.
    if (now.silent || !parsed) return;

    std::optional<Reply> reply;
    if (answerHook)
        reply = answerHook(Request{raw, parsed->leadByte, parsed->crcOk, parsed->address, parsed->fields});
    if (!reply) {
        // The hook may answer frames with a bad CRC, but the configured answer never does.
        if (!parsed->crcOk) return;
        auto field = ConfiguredAnswer(*parsed);
        if (!field) return;
        reply = Reply::field(std::move(*field));
    }
    std::string bytes;
    switch (reply->kind) {
    case Reply::Kind::Silence:
        return;
    case Reply::Kind::Raw:
        bytes = reply->text;
        break;
    case Reply::Kind::Field: {
        // Cr gives "\r", CrLf gives "\r\n", None gives nothing after the CRC.
        const char* ending = now.ending == Ending::CrLf ? "\r\n" : now.ending == Ending::None ? "" : "\r";
        const simproto::AnswerShape shape{now.garbage, now.badCrc, ending,
                                          static_cast<std::size_t>(now.tooLong)};
        // answerAddress, when set, replaces the request's address in the answer.
        bytes = simproto::AnswerFrame(now.answerAddress.value_or(parsed->address), {reply->text}, shape);
        break;
    }
    }
    // A false result means the waker broke a wait or a write failed; the answer then goes
    // uncounted.
    if (!Transmit(bytes, now, received)) return;
    // The trailer goes out trailerGapMs after the answer; a wake-up during that gap or a failed
    // write leaves the answer uncounted.
    if (!now.trailer.empty() &&
        (simline::WaitUntil(waker, Clock::now() + std::chrono::milliseconds(now.trailerGapMs)) ||
         !line.Write(now.trailer, waker)))
        return;
    {
        std::lock_guard lock(mutex);
        ++answers;
        lastAnswer = Clock::now();
    }
    changed.notify_all();
}

// Finds the answer field of the instrument at the request's address. A command is recognised only
// with its exact field count, for example "1" needs two fields, and nullopt means no answer. The
// mutex stays held for the whole lookup.
std::optional<std::string> InstrumentSim::State::ConfiguredAnswer(const simproto::ParsedRequest& request) {
    std::lock_guard lock(mutex);
    const auto found = instruments.find(request.address);
    if (found == instruments.end() || request.fields.empty()) return std::nullopt;
    Instrument& instrument = found->second;
    const std::vector<std::string>& fields = request.fields;
    const std::string& command = fields[0];

    if (command == "0" && fields.size() == 1) return std::to_string(instrument.deviceType);
    if (command == "1" && fields.size() == 2) {
        const auto channel = simproto::DecimalInt(fields[1]);
        // A channel that is not a decimal number is treated as unknown and gets no answer.
        const auto value = channel ? instrument.channels.find(*channel) : instrument.channels.end();
        if (value == instrument.channels.end()) return std::nullopt;
        return value->second;
    }
    if (command == "37" && fields.size() == 2) {
        if (fields[1] == kAuthorizationId) return IssueChallenge(request.address, instrument);
        const auto value = instrument.parameters.find(fields[1]);
        if (value == instrument.parameters.end()) return std::nullopt;
        return value->second;
    }
    if (command == "38" && fields.size() == 3) {
        if (fields[1] == kAuthorizationId) return CheckAuthorization(request.address, instrument, fields[2]);
        const auto value = instrument.parameters.find(fields[1]);
        if (value == instrument.parameters.end()) return std::nullopt;
        // Only identifiers that already exist can be written; an unknown one gets no answer and
        // nothing is stored.
        value->second = fields[2];
        return kAccepted;
    }
    return std::nullopt;
}

// Called with the mutex held.
std::optional<std::string> InstrumentSim::State::IssueChallenge(int address, const Instrument& instrument) {
    // A fixed challenge from the instrument makes the expected authorization value predictable in
    // tests; otherwise all 21 bytes are drawn at random.
    Challenge challenge;
    if (instrument.challenge) {
        challenge = *instrument.challenge;
    } else {
        std::uniform_int_distribution<int> byte(0, 255);
        for (uint8_t& b : challenge)
            b = static_cast<uint8_t>(byte(random));
    }
    // Replaces any challenge still pending at this address, so only the latest one can be
    // answered.
    challenges[address] = challenge;
    // Sent as hex text, 42 digits for the 21 bytes.
    return simproto::HexOfBytes(challenge.data(), challenge.size());
}

// Called with the mutex held. A challenge serves one answer, right or wrong.
std::string InstrumentSim::State::CheckAuthorization(int address, const Instrument& instrument,
                                                     const std::string& value) {
    const auto pending = challenges.find(address);
    if (pending == challenges.end()) return kRefused;
    // Copied and erased before any check, so a wrong answer also uses the challenge up.
    const Challenge challenge = pending->second;
    challenges.erase(pending);

    const auto received = simproto::BytesOfHex(value);
    // 21 bytes are the level byte followed by the 20-byte digest.
    if (!received || received->size() != 21) return kRefused;
    const uint8_t level = (*received)[0];
    const auto password = instrument.levels.find(level);
    if (password == instrument.levels.end()) return kRefused;
    // The expected value is recomputed from the stored challenge and the level's password, and
    // compared byte for byte with what was received.
    if (simproto::BytesOfHex(authorizationValue(challenge, level, password->second)) != received)
        return kRefused;
    granted[address] = level;
    return kAccepted;
}

// Writes the answer with the timing faults applied. Returns false when the waker interrupts a wait
// or a write fails, and true otherwise, including when there were no bytes.
bool InstrumentSim::State::Transmit(const std::string& bytes, const Faults& timing,
                                    Clock::time_point received) {
    // On a paced line the answer begins once the request is in, no sooner.
    const auto answerBegins =
        (timing.paced ? received : Clock::now()) + std::chrono::milliseconds(timing.lateMs);
    // The answer only waits here when lateMs is positive. A paced answer with no delay waits
    // inside the byte loop instead, whose start is no earlier than answerBegins.
    if (timing.lateMs > 0 && simline::WaitUntil(waker, answerBegins)) return false;
    // With nothing to send, the delay has still been served, and the empty answer counts as sent.
    if (bytes.empty()) return true;
    // The piece count is held between 1 and the byte count, so 5 pieces asked for on 3 bytes give
    // 3 pieces of one byte.
    const std::size_t pieces = std::clamp<std::size_t>(std::max(timing.splitPieces, 1), 1, bytes.size());
    const auto characterTime = timing.paced ? line.CharacterTime() : std::chrono::nanoseconds::zero();
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (piece > 0 &&
            simline::WaitUntil(waker, Clock::now() + std::chrono::milliseconds(timing.splitGapMs)))
            return false;
        // Piece bounds are size * piece / pieces, so 10 bytes in 3 pieces split at 0, 3, 6 and 10,
        // giving 3, 3 and 4 bytes.
        const std::string_view part = std::string_view(bytes).substr(bytes.size() * piece / pieces,
                                                                     bytes.size() * (piece + 1) / pieces -
                                                                         bytes.size() * piece / pieces);
        if (!timing.paced) {
            if (!line.Write(part, waker)) return false;
            continue;
        }
        // Each byte is handed over when its stop bit would have ended on the wire.
        const auto start = piece == 0 ? std::max(answerBegins, Clock::now()) : Clock::now();
        for (std::size_t i = 0; i < part.size(); ++i) {
            // The on-time wait keeps the bytes spaced by the character time. Byte i goes out at
            // start plus (i + 1) character times, so 3 bytes at 1 ms each leave at 1, 2 and 3 ms.
            if (simline::WaitUntilOnTime(waker, start + characterTime * (i + 1))) return false;
            if (!line.Write(part.substr(i, 1), waker)) return false;
        }
    }
    return true;
}

void InstrumentSim::State::CloseLine() {
    {
        // Closed under the lock, so whoever sees the hang-up on the line also finds it reported.
        std::lock_guard lock(mutex);
        line.close();
        hungUp = true;
    }
    changed.notify_all();
}

// The thread starts only after State is fully built; it is given a raw pointer that stays valid
// until the destructor joins the thread.
InstrumentSim::InstrumentSim() : state_(std::make_unique<State>()) {
    state_->thread = std::thread([state = state_.get()] { state->Serve(); });
}

// stopping is set under the lock and the waker signalled, so the thread wakes even from an endless
// wait. It is joined before state_ is destroyed.
InstrumentSim::~InstrumentSim() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->waker.Signal();
    state_->thread.join();
}

std::string InstrumentSim::path() const {
    return state_->line.slavePath();
}

void InstrumentSim::setInstrument(int address, Instrument instrument) {
    std::lock_guard lock(state_->mutex);
    // Replaces the whole instrument, channels, parameters and levels together.
    state_->instruments[address] = std::move(instrument);
}

void InstrumentSim::removeInstrument(int address) {
    std::lock_guard lock(state_->mutex);
    state_->instruments.erase(address);
}

std::optional<InstrumentSim::Instrument> InstrumentSim::instrument(int address) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->instruments.find(address);
    if (found == state_->instruments.end()) return std::nullopt;
    return found->second;
}

void InstrumentSim::setChannel(int address, int channel, std::string value) {
    std::lock_guard lock(state_->mutex);
    // operator[] creates a default instrument when the address has none, as the single-value
    // setters are meant to do.
    state_->instruments[address].channels[channel] = std::move(value);
}

void InstrumentSim::setParameter(int address, const std::string& id, std::string value) {
    std::lock_guard lock(state_->mutex);
    state_->instruments[address].parameters[id] = std::move(value);
}

std::optional<std::string> InstrumentSim::parameter(int address, const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->instruments.find(address);
    if (found == state_->instruments.end()) return std::nullopt;
    const auto value = found->second.parameters.find(id);
    if (value == found->second.parameters.end()) return std::nullopt;
    return value->second;
}

void InstrumentSim::setPassword(int address, int n, uint16_t word) {
    // Example: 0x1234 is stored as the hex of byte 0x34 followed by byte 0x12.
    const uint8_t lowFirst[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    setParameter(address, PasswordId(n), simproto::HexOfBytes(lowFirst, 2));
}

std::optional<uint16_t> InstrumentSim::password(int address, int n) const {
    const auto text = parameter(address, PasswordId(n));
    const auto bytes = text ? simproto::BytesOfHex(*text) : std::nullopt;
    // A missing parameter, text that is not hex, or any length other than two bytes gives nullopt.
    if (!bytes || bytes->size() != 2) return std::nullopt;
    return static_cast<uint16_t>((*bytes)[0] | (*bytes)[1] << 8);
}

void InstrumentSim::setLevel(int address, uint8_t level, std::string password) {
    std::lock_guard lock(state_->mutex);
    state_->instruments[address].levels[level] = std::move(password);
}

std::optional<InstrumentSim::Challenge> InstrumentSim::pendingChallenge(int address) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->challenges.find(address);
    if (found == state_->challenges.end()) return std::nullopt;
    return found->second;
}

std::optional<int> InstrumentSim::grantedLevel(int address) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->granted.find(address);
    if (found == state_->granted.end()) return std::nullopt;
    return found->second;
}

void InstrumentSim::setFaults(const Faults& faults) {
    std::lock_guard lock(state_->mutex);
    state_->faults = faults;
}

void InstrumentSim::setAnswerHook(AnswerHook hook) {
    std::lock_guard lock(state_->mutex);
    state_->hook = std::move(hook);
}

std::vector<std::string> InstrumentSim::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t InstrumentSim::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->log.size();
}

void InstrumentSim::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

bool InstrumentSim::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The result is the predicate's value at the end, so a count reached just as the timeout
    // expires still returns true.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->log.size() >= count; });
}

std::size_t InstrumentSim::answerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers;
}

bool InstrumentSim::waitForBytesRead(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->bytesRead >= count; });
}

bool InstrumentSim::waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->answers >= count; });
}

std::chrono::steady_clock::time_point InstrumentSim::lastAnswerTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastAnswer;
}

void InstrumentSim::hangUp() {
    // A hook runs on the serving thread itself, so it closes the line directly. Waiting for that
    // thread to do it would never end.
    if (std::this_thread::get_id() == state_->thread.get_id()) {
        state_->CloseLine(); // from an answer hook
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->hangUpRequested = true;
    state_->waker.Signal();
    // Blocks until Serve has closed the line and set hungUp.
    state_->changed.wait(lock, [&] { return state_->hungUp; });
}

bool InstrumentSim::hungUp() const {
    std::lock_guard lock(state_->mutex);
    return state_->hungUp;
}

uint16_t InstrumentSim::crc16(std::string_view text) {
    return simproto::Crc16(text);
}

std::string InstrumentSim::answerFrame(int address, const std::vector<std::string>& fields) {
    return simproto::AnswerFrame(address, fields);
}

std::string InstrumentSim::requestFrame(int address, std::string_view body, bool leadByte) {
    return simproto::RequestFrame(address, body, leadByte);
}

InstrumentSim::Digest InstrumentSim::sha1(std::string_view message) {
    return simproto::Sha1(message);
}

std::string InstrumentSim::authorizationValue(const Challenge& challenge, uint8_t level,
                                              std::string_view password) {
    // The digest input is the 21 challenge bytes, the level byte and the password bytes, in that
    // order.
    std::string message(challenge.begin(), challenge.end());
    message.push_back(static_cast<char>(level));
    message.append(password);
    const Digest digest = simproto::Sha1(message);
    // The instruments keep each 32-bit word of the digest least significant byte first.
    Digest wordsLowFirst;
    for (std::size_t i = 0; i < digest.size(); ++i)
        wordsLowFirst[i] = digest[i - i % 4 + 3 - i % 4];
    return simproto::HexOfBytes(&level, 1) + simproto::HexOfBytes(wordsLowFirst.data(), wordsLowFirst.size());
}
