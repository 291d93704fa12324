#include "InstrumentSim.h"

#include <stdexcept>

// Skeleton: the serving thread lands next.
struct InstrumentSim::State {};

InstrumentSim::InstrumentSim() : state_(std::make_unique<State>()) {}
InstrumentSim::~InstrumentSim() = default;
std::string InstrumentSim::path() const {
    return {};
}
void InstrumentSim::setInstrument(int, Instrument) {}
void InstrumentSim::removeInstrument(int) {}
std::optional<InstrumentSim::Instrument> InstrumentSim::instrument(int) const {
    return std::nullopt;
}
void InstrumentSim::setChannel(int, int, std::string) {}
void InstrumentSim::setParameter(int, const std::string&, std::string) {}
std::optional<std::string> InstrumentSim::parameter(int, const std::string&) const {
    return std::nullopt;
}
void InstrumentSim::setPassword(int, int, uint16_t) {}
std::optional<uint16_t> InstrumentSim::password(int, int) const {
    return std::nullopt;
}
void InstrumentSim::setLevel(int, uint8_t, std::string) {}
std::optional<InstrumentSim::Challenge> InstrumentSim::pendingChallenge(int) const {
    return std::nullopt;
}
std::optional<int> InstrumentSim::grantedLevel(int) const {
    return std::nullopt;
}
void InstrumentSim::setFaults(const Faults&) {}
void InstrumentSim::setAnswerHook(AnswerHook) {}
std::vector<std::string> InstrumentSim::requests() const {
    return {};
}
std::size_t InstrumentSim::requestCount() const {
    return 0;
}
void InstrumentSim::clearRequests() {}
bool InstrumentSim::waitForRequests(std::size_t, std::chrono::milliseconds) const {
    return false;
}
std::size_t InstrumentSim::answerCount() const {
    return 0;
}
bool InstrumentSim::waitForAnswers(std::size_t, std::chrono::milliseconds) const {
    return false;
}
std::chrono::steady_clock::time_point InstrumentSim::lastAnswerTime() const {
    return {};
}
void InstrumentSim::hangUp() {}
bool InstrumentSim::hungUp() const {
    return false;
}
uint16_t InstrumentSim::crc16(std::string_view) {
    return 0;
}
std::string InstrumentSim::answerFrame(int, const std::vector<std::string>&) {
    return {};
}
std::string InstrumentSim::requestFrame(int, std::string_view, bool) {
    return {};
}
InstrumentSim::Digest InstrumentSim::sha1(std::string_view) {
    return {};
}
std::string InstrumentSim::authorizationValue(const Challenge&, uint8_t, std::string_view) {
    return {};
}
