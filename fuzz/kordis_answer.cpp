// The password setter's answer checks against arbitrary bytes: the first byte is the address
// asked, the second chooses the byte or the word check, the rest is the answer text.
#include "InPort3.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t address = data[0];
    const bool word = data[1] & 1;
    const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string text = answer;
    int32_t value = -1;
    const bool ok = word ? InPort3::ParseWordAnswer(text, address, value)
                         : InPort3::ParseByteAnswer(text, address, value);
    if (!ok) {
        // A refused answer leaves both untouched.
        if (text != answer || value != -1) std::abort();
        return 0;
    }
    if (value < 0 || value > (word ? 65535 : 255)) std::abort();
    // The value field is a part of the answer, behind its "!".
    const std::size_t bang = answer.find('!');
    if (bang == std::string::npos || answer.find(text, bang) == std::string::npos) std::abort();
    return 0;
}
