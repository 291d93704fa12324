/*
 * Checks a single-block SHA-1 whose digest is laid out in memory with the bytes of each four-byte
 * word reversed, and checks its helpers: the rotations, the round function with its constant, and
 * the hex conversion of bytes. Digests are compared as hex in memory order. For every allowed
 * length, messages are written to temporary files and hashed by sha1sum in one command, and each
 * word of its output is reversed to match.
 */
#include "SHA.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Joins HexOfByte of each digest byte in memory order, with no spaces.
std::string HexInMemoryOrder(const SHA::Digest& digest) {
    std::string text;
    for (uint8_t b : digest)
        text += SHA::HexOfByte(b);
    return text;
}

SHA::Digest DigestOf(const std::string& text) {
    // Passes the text's bytes as they are, without a terminating zero.
    return SHA::Sha1OneBlock({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(Sha1OneBlock, KnownDigestsInWordReversedOrder) {
    EXPECT_EQ(HexInMemoryOrder(DigestOf("")), "EEA339DA0D4B6B5EEFBF5532901860950907D8AF");
    EXPECT_EQ(HexInMemoryOrder(DigestOf("abc")), "363E99A96A81064771253EBA6CC250789DD8D09C");
}

// The standard digest, most significant byte of each word first, as a
// program that is not ours prints it; reversed per word into our order.
std::string WordReversed(const std::string& standardHex) {
    // Reverses each group of eight hex digits by byte, so the word 01020304 becomes 04030201.
    std::string reversed;
    for (std::size_t word = 0; word < standardHex.size(); word += 8)
        for (int byte = 3; byte >= 0; --byte)
            reversed += standardHex.substr(word + 2 * byte, 2);
    return reversed;
}

std::vector<std::string> Sha1sumOf(const std::vector<std::vector<uint8_t>>& messages) {
    // The folder and its files are deleted when dir goes out of scope at the return, after sha1sum
    // has finished.
    QTemporaryDir dir;
    std::string command = "sha1sum";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string path = dir.filePath(QString("m%1").arg(i)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(messages[i].data()), std::streamsize(messages[i].size()));
        // Each path is wrapped in single quotes before it goes to the shell.
        command += " '" + path + "'";
    }
    std::vector<std::string> digests;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result makes the caller's size check report that sha1sum did not run.
    if (pipe == nullptr) return digests;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // The first 40 characters of each output line are the digest; they are upper-cased to
        // match HexOfByte. The lines come in argument order, so digests[i] belongs to message i.
        std::string hex(line, 40);
        for (char& c : hex)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        digests.push_back(hex);
    }
    pclose(pipe);
    return digests;
}

TEST(Sha1OneBlock, AgreesWithSha1sumForEveryLength) {
    // A fixed seed gives the same messages on every run.
    std::mt19937 random(20111);
    std::vector<std::vector<uint8_t>> messages;
    // Lengths run from 0 to kMaxMessageLength inclusive, so both the empty message and the longest
    // allowed one are hashed.
    for (std::size_t length = 0; length <= SHA::kMaxMessageLength; ++length) {
        std::vector<uint8_t> message(length);
        for (uint8_t& b : message)
            b = uint8_t(random());
        messages.push_back(message);
    }

    const std::vector<std::string> standard = Sha1sumOf(messages);
    ASSERT_EQ(standard.size(), messages.size()) << "sha1sum did not run";
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(HexInMemoryOrder(SHA::Sha1OneBlock(messages[i])), WordReversed(standard[i]))
            << "length " << i;
}

TEST(Sha1OneBlock, RefusesAMessageBeyondOneBlock) {
    // One byte past the limit is the smallest message that must be refused.
    const std::vector<uint8_t> message(SHA::kMaxMessageLength + 1, 'a');
    EXPECT_THROW(SHA::Sha1OneBlock(message), std::length_error);
}

TEST(Sha1Rotations, RotateLeft) {
    // A left rotation by 1 moves the top bit to bit 0, so 0x80000001 gives 3. Rol30 acts as a
    // right rotation by 2, so 4 gives 1 and 1 gives 0x40000000.
    EXPECT_EQ(SHA::Rol1(0x80000001u), 0x00000003u);
    EXPECT_EQ(SHA::Rol1(0x40000000u), 0x80000000u);
    EXPECT_EQ(SHA::Rol5(0x08000001u), 0x00000021u);
    EXPECT_EQ(SHA::Rol5(0xF8000000u), 0x0000001Fu);
    EXPECT_EQ(SHA::Rol30(0x00000004u), 0x00000001u);
    EXPECT_EQ(SHA::Rol30(0x00000001u), 0x40000000u);
}

TEST(ShaRoundFK, FunctionAndConstantOfEachRange) {
    // B, C, D chosen so that Ch, Parity and Maj differ: Ch = CACACACA,
    // Parity = 96969696, Maj = E8E8E8E8; each plus its constant, modulo 2^32.
    const uint32_t b = 0xF0F0F0F0, c = 0xCCCCCCCC, d = 0xAAAAAAAA;
    // Both ends of each range of 20 rounds are checked. In rounds 0 to 19, for example, Ch is
    // 0xCACACACA and adding the constant 0x5A827999 gives 0x1254D4463, which keeps 0x254D4463
    // modulo 2^32.
    const struct {
        int t;
        uint32_t expected;
    } cases[] = {{0, 0x254D4463},  {19, 0x254D4463}, {20, 0x05708237}, {39, 0x05708237},
                 {40, 0x7804A5C4}, {59, 0x7804A5C4}, {60, 0x60F9586C}, {79, 0x60F9586C}};
    for (const auto& k : cases)
        EXPECT_EQ(SHA::ShaRoundFK(k.t, b, c, d), k.expected) << "round " << k.t;
}

TEST(HexOfByte, TwoUpperCaseDigitsHighNibbleFirst) {
    const struct {
        uint8_t b;
        const char* text;
    } cases[] = {{0, "00"}, {10, "0A"}, {171, "AB"}, {255, "FF"}, {0x5C, "5C"}};
    for (const auto& k : cases)
        EXPECT_EQ(SHA::HexOfByte(k.b), k.text);
}

TEST(ByteOfHex, AcceptsOnlyDigitsAndUpperCaseLetters) {
    const struct {
        char high, low;
        bool ok;
        uint8_t b; // the result, or the untouched start value 0x5A
    } cases[] = {{'3', 'F', true, 63},    {'F', 'F', true, 255},   {'0', '0', true, 0},
                 {'A', '9', true, 0xA9},  {'f', '0', false, 0x5A}, {'0', 'a', false, 0x5A},
                 {'G', '0', false, 0x5A}, {'0', ' ', false, 0x5A}, {'/', '0', false, 0x5A},
                 {':', '0', false, 0x5A}, {'@', '0', false, 0x5A}, {'0', '\0', false, 0x5A}};
    // Lower-case letters, letters past F, and the characters right next to the digits and to 'A'
    // ('/', ':' and '@') are rejected.
    for (const auto& k : cases) {
        // Starting from 0x5A shows whether a failed call wrote to b.
        uint8_t b = 0x5A;
        EXPECT_EQ(SHA::ByteOfHex(k.high, k.low, b), k.ok) << k.high << k.low;
        EXPECT_EQ(b, k.b) << k.high << k.low;
    }
}

TEST(ByteOfHex, ReadsBackEveryHexOfByte) {
    // Sends every byte value through HexOfByte and back, so the two are inverses on all 256
    // values.
    for (int i = 0; i < 256; ++i) {
        const std::string text = SHA::HexOfByte(uint8_t(i));
        uint8_t b = 0;
        ASSERT_TRUE(SHA::ByteOfHex(text[0], text[1], b)) << text;
        EXPECT_EQ(b, i);
    }
}

} // namespace
