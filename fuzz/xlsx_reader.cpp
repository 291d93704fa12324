// The workbook reader on arbitrary bytes: it must refuse or read, never crash or hang.
#include "XlsxRead.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        excel::ReadWorkbook(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const excel::WorkbookError&) {
    }
    return 0;
}
