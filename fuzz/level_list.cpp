// The stored access-level list, as the access-level dialog's create handler reads it from the
// registry: a plain list, or one in the protected form.
#include "TesterFiles.h"

#include "registry/Registry.h"
#include "vcl/ComboBox.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TesterFiles& tester = StartedTester();
    {
        TRegistry reg;
        if (!reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\MOLV\\LEVEL"), true)) std::abort();
        reg.WriteBinaryData(QStringLiteral("Data"), data, static_cast<int>(size));
    }
    tester.info->FormCreate();
    if (F3info::LevelCount < 0 || F3info::LevelCount > F3info::MaxLevels) std::abort();
    for (int i = 0; i < F3info::LevelCount; ++i)
        if (F3info::Levels[i].Len < 1 || F3info::Levels[i].Len > F3info::MaxPassLen) std::abort();
    if (tester.info->BoxLevel->count() != F3info::LevelCount) std::abort();
    if (tester.form->BoxLevel->count() != F3info::LevelCount) std::abort();
    return 0;
}
