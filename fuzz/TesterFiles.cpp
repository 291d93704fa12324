#include "TesterFiles.h"

#include "vcl/Paths.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

const TesterFiles& StartedTester() {
    static QTemporaryDir folder;
    static const TesterFiles started = [] {
        if (!folder.isValid()) std::abort();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()).constData(), 1);
        setenv("HOME", QFile::encodeName(folder.path()).constData(), 1);
        QDir().mkpath(folder.filePath(QStringLiteral("bin")));
        vcl::SetProgramPath(folder.filePath(QStringLiteral("bin/Varnel")));
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // lives as long as the process
        auto* form = new TForm1;
        auto* info = new TSInfo;
        return TesterFiles{form, info, folder.filePath(QStringLiteral("bin"))};
    }();
    return started;
}

// Start-up before the first input, so that what the application allocates once is not taken for a
// leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartedTester();
    return 0;
}

// Fontconfig keeps a cache it allocates on the first text laid out and never frees; it is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
