#include "TesterFiles.h"

#include "vcl/Paths.h"

#include <QApplication>
#include <QDir>
#include <cstdlib>

const TesterFiles& StartedTester() {
    static const TesterFiles started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char folder[] = "/tmp/tarvel-fuzz-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        const QString root = QString::fromLocal8Bit(folder);
        setenv("XDG_CONFIG_HOME", folder, 1);
        setenv("HOME", folder, 1);
        QDir().mkpath(root + QStringLiteral("/bin"));
        vcl::SetProgramPath(root + QStringLiteral("/bin/Varnel"));
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // lives as long as the process
        auto* form = new TForm1;
        auto* info = new TSInfo;
        return TesterFiles{form, info, root + QStringLiteral("/bin")};
    }();
    return started;
}
