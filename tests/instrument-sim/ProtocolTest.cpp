// The simulator's own frames, CRC and SHA-1 against the published examples and an outside tool.

#include "InstrumentSim.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// "123456789" is the usual check string, and 0x4B37 is its CRC-16/MODBUS check value. This one
// case pins the polynomial, the initial value and the bit order together.
TEST(SimProtocol, CrcOfTheCheckInputIsTheModbusCheckValue) {
    EXPECT_EQ(InstrumentSim::crc16("123456789"), 0x4B37);
}

// Each frame is an optional 0xFF lead byte, then ':', the address, ';', the body, the checksum in
// decimal and a CR. The checksum 5357 shows that the decimal is written without zero padding.
TEST(SimProtocol, RequestFramesMatchTheWireExamples) {
    struct Case {
        int address;
        const char* body;
        bool leadByte;
        std::string frame;
    } cases[] = {
        {1, "1;0;", true, "\xFF:1;1;0;7627\r"},
        {1, "37;000000;", true, "\xFF:1;37;000000;59628\r"},
        {1, "37;000100;", true, "\xFF:1;37;000100;5357\r"},
        {1, "38;000100;0100;", true, "\xFF:1;38;000100;0100;52413\r"},
        {1, "38;000100;0000803F;", true, "\xFF:1;38;000100;0000803F;9197\r"},
        {1, "0;", false, ":1;0;50730\r"},
        {1, "37;005001;", false, ":1;37;005001;30753\r"},
    };
    // The body goes into the failure message, so a mismatch names its case.
    for (const Case& c : cases)
        EXPECT_EQ(InstrumentSim::requestFrame(c.address, c.body, c.leadByte), c.frame) << c.body;
}

// Each answer is '!', the address and each field followed by ';', then the decimal checksum and a
// CR. The field-less case has checksum crc16("1;"), so the checksum covers the address and fields
// with their semicolons but not the '!'. Address 79 shows a two-digit checksum, 35, written as is.
TEST(SimProtocol, AnswerFramesMatchTheWireExamples) {
    struct Case {
        int address;
        std::vector<std::string> fields;
        std::string frame;
    } cases[] = {
        {1, {"12.5"}, "!1;12.5;48762\r"},
        {1, {"$0"}, "!1;$0;14401\r"},
        {1, {"58"}, "!1;58;64790\r"},
        {79, {"66"}, "!79;66;35\r"},
        {1, {}, "!1;" + std::to_string(InstrumentSim::crc16("1;")) + "\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstrumentSim::answerFrame(c.address, c.fields), c.frame);
}

// Writes two lowercase hex digits per byte, the form sha1sum prints. `pair` holds both digits plus
// snprintf's terminator.
std::string Hex(const InstrumentSim::Digest& digest) {
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// These are the standard test vectors for "abc" and for the empty message. The empty message is a
// block made only of padding.
TEST(SimProtocol, Sha1MatchesThePublishedDigests) {
    EXPECT_EQ(Hex(InstrumentSim::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(InstrumentSim::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// sha1sum's digests of the messages, one line each ("digest  file"), in order.
std::vector<std::string> Sha1sum(const std::vector<std::string>& messages) {
    // A folder of its own: a name made of this process's id may be another run's (containers repeat ids).
    const QTemporaryDir temporary;
    // QTemporaryDir removes the folder and its files when `temporary` goes out of scope at return,
    // which is after sha1sum has read them.
    const std::filesystem::path folder = temporary.path().toStdString();
    std::string command = "sha1sum";
    // Files are named by index and passed in that order, so sha1sum's lines line up with
    // `messages`. Binary mode writes every byte unchanged.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto file = folder / std::to_string(i);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before sha1sum runs.
        std::ofstream(file, std::ios::binary) << messages[i];
        command += " " + file.string();
    }
    std::vector<std::string> digests;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    // Each output line starts with the 40 hex digits of a digest. If popen fails, nothing is read
    // and the caller's size check fails.
    while (pipe && std::fgets(line, sizeof line, pipe))
        digests.emplace_back(line, 40);
    if (pipe) pclose(pipe);
    return digests;
}

// SHA-1 works on 64-byte blocks and its padding needs at least 9 bytes. So lengths 55/56, 119/120
// and everything past 128 move the padding into a new block.
TEST(SimProtocol, Sha1AgreesWithSha1sumAcrossBlockBoundaries) {
    // Every length of the authorization messages, and past one and two blocks.
    std::vector<std::string> messages{""};
    // Each message is the previous one plus one byte. The value length * 37 + 11 wraps when cast
    // to char: length 7 gives 270, which becomes byte 14.
    for (int length = 1; length <= 130; ++length)
        messages.push_back(messages.back() + static_cast<char>(length * 37 + 11));
    const std::vector<std::string> expected = Sha1sum(messages);
    // Stops before indexing `expected` when sha1sum is missing or printed a different number of
    // lines.
    ASSERT_EQ(expected.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(Hex(InstrumentSim::sha1(messages[i])), expected[i]) << "length " << i;
}

// Each expected string has 42 characters: two hex digits of the level (01, 03), then 40 uppercase
// hex digits of the 20-byte digest.
TEST(SimProtocol, AuthorizationValueIsLevelThenDigestWithEachWordLowByteFirst) {
    // Known answers worked out with Python's hashlib.
    InstrumentSim::Challenge counting{};
    // The challenge is value-initialised, then bytes 0 to 20 are set to their own index.
    for (int i = 0; i < 21; ++i)
        counting[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(InstrumentSim::authorizationValue(counting, 1, "demo"),
              "01740766DE17E9408C9326FA4CA16A4C08F9EC93C9");
    InstrumentSim::Challenge same;
    same.fill(0xA5);
    EXPECT_EQ(InstrumentSim::authorizationValue(same, 3, "secret-password-32-characters-xx"),
              "03871132E3BE90CDB65DD8A967D14E86BAA3FE3B42");
}

} // namespace
