/*
 * Gives each logger test a temporary home that holds the program path and the settings file beside
 * it, with message boxes recorded into `boxes` rather than shown. CreateForms builds TForm1 and
 * then TFormSetup, and publishes both through the F1 and F2 global pointers; TearDown destroys
 * them and clears those pointers. SetPoints feeds points through the setup dialog's own fields.
 * RunUntil nests a polling timer inside the blocking start click, so a test can stop a run once a
 * condition holds.
 */
#include "LoggerFixture.h"

#include "MoreCOM.h"
#include "vcl/Paths.h"
#include "vcl/SpinEdit.h"
#include "vcl/StringGrid.h"

#include "PointChart.h"
#include <QFile>
#include <QTimer>

void LoggerTest::SetUp() {
    // The path names a file inside the temporary home, so SettingsPath's "Zarnik.ini" ends up
    // beside it and each test gets its own settings.
    vcl::SetProgramPath(home.file(QStringLiteral("Zarnik")));
    vcl::SetMessageDlgHook([this](const QString& text, vcl::MsgKind kind, vcl::MsgButton button) {
        boxes.push_back({text, kind, button});
    });
}

void LoggerTest::TearDown() {
    // The setup dialog was built with form1 as its argument, so it is destroyed first. The global
    // pointers are cleared afterwards so that nothing left over points at freed windows.
    formSetup.reset();
    form1.reset();
    F1::Form1 = nullptr;
    F2::FormSetup = nullptr;
    vcl::SetMessageDlgHook({});
    vcl::SetProgramPath({});
    // Removes COM1 to COM12, which SetPort may have set, so one test's port routing cannot reach
    // the next test.
    for (int n = 1; n <= 12; ++n)
        qunsetenv(("COM" + std::to_string(n)).c_str());
}

QString LoggerTest::SettingsPath() const {
    return home.file(QStringLiteral("Zarnik.ini"));
}

void LoggerTest::WriteSettings(const std::string& text) {
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
}

std::string LoggerTest::ReadSettings() const {
    QFile file(SettingsPath());
    // A missing or unreadable file reads as an empty string, so callers can search the result
    // without a separate check.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

void LoggerTest::CreateForms() {
    form1 = std::make_unique<TForm1>();
    F1::Form1 = form1.get();
    formSetup = std::make_unique<TFormSetup>(form1.get());
    F2::FormSetup = formSetup.get();
}

void LoggerTest::SetPoints(const std::vector<F2::PointRec>& points, int pauseSeconds) {
    // Fills only the start of the table, and later entries keep what they held. The caller must
    // pass no more points than the table holds.
    std::copy(points.begin(), points.end(), F2::PointTable.begin());
    formSetup->EdChan->setValue(int(points.size()));
    // The change handler is called after setValue so the count is applied before the asserts below
    // compare F2::PointCount.
    formSetup->EdChanChange();
    formSetup->EdPause->setValue(pauseSeconds);
    ASSERT_EQ(F2::PointCount, int(points.size()));
    ASSERT_EQ(F2::PauseSeconds, pauseSeconds);
}

void LoggerTest::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool reached = false;
    // Ticks arrive only while BtnStartClick handles window events. Each tick samples `done`; on
    // success or past the deadline the timer stops itself and clicks Stop, which lets
    // BtnStartClick return. If the run returns first, `reached` stays false.
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        reached = done();
        if (reached || std::chrono::steady_clock::now() > deadline) {
            watch.stop();
            form1->BtnStopClick();
        }
    });
    watch.start();
    form1->BtnStartClick();
    // Stops the timer if the run ended on its own, so the lambda, which captures locals by
    // reference, cannot fire again.
    watch.stop();
    EXPECT_TRUE(reached) << "the run ended before its condition held";
}

QString LoggerTest::Cell(int row) const {
    // Row 0 is the header, so row n holds point n and column 1 holds its value.
    return form1->SG->cells(1, row);
}

std::vector<QPointF> LoggerTest::Points(int series) const {
    const QList<QPointF>& points = form1->Chart->Points(series);
    return {points.begin(), points.end()};
}

void SetPort(int number, const std::string& path) {
    qputenv(("COM" + std::to_string(number)).c_str(), QByteArray::fromStdString(path));
}
