// The registry file parser on any bytes: it must not crash, and whatever it reads must be written back
// in a form that reads as the same hive and formats to the same text.
#include "RegText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const registry::ParseResult parsed = registry::ParseRegText(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed.tree) return 0;
    const QByteArray text = registry::FormatRegText(*parsed.tree);
    const registry::ParseResult again = registry::ParseRegText(text);
    if (!again.tree || !(*again.tree == *parsed.tree)) std::abort();
    if (registry::FormatRegText(*again.tree) != text) std::abort();
    return 0;
}
