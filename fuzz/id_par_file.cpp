// The identifier list file Varnel.txt beside the program, as the main window's create handler reads
// it at start-up.
#include "TesterFiles.h"

#include "vcl/ComboBox.h"
#include "vcl/Win1251.h"

#include <QFile>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TesterFiles& tester = StartedTester();
    QFile file(tester.programFolder + QStringLiteral("/Varnel.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    tester.form->FormCreate();
    // Every line kept has two characters at least and no control characters.
    const vcl::ComboBox& list = *tester.form->EdAdress;
    if (list.count() > static_cast<int>(size)) std::abort();
    for (int i = 0; i < list.count(); ++i) {
        const std::string line = vcl::ToAnsi(list.itemText(i));
        if (line.size() < 2) std::abort();
        for (char c : line)
            if (static_cast<uint8_t>(c) < 0x20) std::abort();
    }
    return 0;
}
