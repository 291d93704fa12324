// The INI reader on any bytes: it must not crash, must give back every byte it read, and a written key
// must read back with its value from the written text.
#include "IniDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    inifile::Document document(bytes);
    if (document.Text() != bytes) std::abort();
    for (const char* key : {"Num", "COMPribor1"})
        (void)document.Get("PARAM", key);
    document.Set("PARAM", "Num", "17");
    document.Set("Param", "pause", "4");
    const inifile::Document written(document.Text());
    if (written.Text() != document.Text()) std::abort();
    if (written.Get("param", "NUM") != "17" || written.Get("PARAM", "Pause") != "4") std::abort();
    return 0;
}
