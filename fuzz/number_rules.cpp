// Typed numbers, settings-file values and workbook cells reach the integer and real rules unchecked.
// Besides crashes, this checks what the rules promise: a text that reads as an integer reads back the
// same after printing it, and a real that reads is finite.
#include "vcl/NumberRules.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto value = vcl::TextToInt(text)) {
        if (vcl::TextToInt(std::to_string(*value)) != value) std::abort();
    }
    if (const auto real = vcl::TextToReal(text)) {
        if (!std::isfinite(*real)) std::abort();
    }
    return 0;
}
