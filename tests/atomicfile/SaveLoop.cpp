// Saves one store over and over through the programs' own writers, each save a whole new version, so
// that a test can kill it at any point of a save:
//
//   atomic_save_loop STORE FOLDER loop     saves versions 1, 2, 3, ... for ever; prints "saving" after 1
//   atomic_save_loop STORE FOLDER once K   saves version K and ends
//
// STORE is registry (XDG_CONFIG_HOME/Tarvel/registry.reg), ini (FOLDER/Zarnik.ini), varnel
// (FOLDER/Varnel.txt, by Varnel's main window closing) or workbook (FOLDER/book.xlsx).

#include "SaveVersions.h"

#include "F1.h"
#include "excel/XlsxWrite.h"
#include "inifile/IniFile.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/Paths.h"

#include <QApplication>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString LoopKey = QStringLiteral("\\Software\\Tarvel\\Loop");

void SaveRegistry(int k) {
    TRegistry reg;
    if (!reg.OpenKey(LoopKey, true)) std::exit(3);
    reg.WriteString(QStringLiteral("Body"), VersionText(k));
}

void SaveIni(const QString& folder, int k) {
    TIniFile ini(folder + QStringLiteral("/Zarnik.ini"));
    ini.WriteString(QStringLiteral("Loop"), QStringLiteral("Body"), VersionText(k));
}

void SaveWorkbook(const QString& folder, int k) {
    excel::Workbook book;
    auto sheet = std::make_shared<excel::Sheet>(QStringLiteral("Sheet1"));
    sheet->setValue({1, 1}, double(k));
    const QStringList lines = VersionLines(k);
    for (int j = 0; j < lines.size(); ++j)
        sheet->setValue({j + 2, 1}, lines[j]);
    book.sheets.push_back(sheet);
    excel::WriteWorkbook(book, folder + QStringLiteral("/book.xlsx"));
}

// Varnel writes its identifier list when its main window closes.
std::function<void(int)> VarnelSaver(const QString& folder) {
    vcl::SetProgramPath(folder + QStringLiteral("/Varnel"));
    auto* form = new TForm1;
    return [form](int k) {
        form->EdAdress->clear();
        form->EdAdress->addItems(VersionLines(k));
        form->FormClose();
    };
}

std::function<void(int)> Saver(const QString& store, const QString& folder) {
    if (store == QLatin1String("registry")) return SaveRegistry;
    if (store == QLatin1String("ini")) return [folder](int k) { SaveIni(folder, k); };
    if (store == QLatin1String("workbook")) return [folder](int k) { SaveWorkbook(folder, k); };
    if (store == QLatin1String("varnel")) return VarnelSaver(folder);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool loop = args.size() == 4 && args[3] == QLatin1String("loop");
    const bool once = args.size() == 5 && args[3] == QLatin1String("once");
    const std::function<void(int)> save = args.size() >= 4 ? Saver(args[1], args[2]) : nullptr;
    if (!save || !(loop || once)) {
        std::fprintf(stderr, "usage: atomic_save_loop registry|ini|varnel|workbook FOLDER loop|once K\n");
        return 2;
    }
    if (once) {
        save(args[4].toInt());
        return 0;
    }
    // Told once the first save is done, so that what follows is save after save.
    save(1);
    std::printf("saving\n");
    std::fflush(stdout);
    for (int k = 2;; ++k)
        save(k);
}
