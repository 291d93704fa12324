// The answer parser against arbitrary bytes: the first two bytes choose the
// address and the field count, the rest is the answer text.
#include "MoreCOM.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t address = data[0];
    const int32_t count = static_cast<int8_t>(data[1]);
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    // Exactly as many fields as asked for, so that a write past them is seen.
    std::vector<std::string> fields(static_cast<size_t>(count > 0 ? count : 0));
    bool ok = MoreCOM::ParseAnswer(text, address, fields, count);
    if (ok) {
        if (count > MoreCOM::kAnswerFieldCount || text.find('!') == std::string_view::npos) std::abort();
        for (const std::string& field : fields) {
            if (field.size() > MoreCOM::kMaxTextLength) std::abort();
            for (char c : field)
                if (!MoreCOM::IsFieldChar(c)) std::abort();
        }
    }
    return 0;
}
