#pragma once

#include "F1.h"
#include "F2.h"
#include "TempConfigHome.h"
#include "vcl/Dialogs.h"

#include <QString>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A message box that the program showed.
struct ShownBox {
    QString text;
    vcl::MsgKind kind;
    vcl::MsgButton button;
};

// The logger's two windows, created as the program creates them, in a fresh configuration folder with
// the program's path pointed there, so the settings file is the test's own; message boxes are
// recorded instead of shown.
class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The settings file beside the program, written before the windows are created.
    QString SettingsPath() const;
    void WriteSettings(const std::string& text);
    std::string ReadSettings() const;

    // TForm1, then TFormSetup, which reads the settings file.
    void CreateForms();
    // Sets the points and the pause through the setup dialog's fields.
    void SetPoints(const std::vector<F2::PointRec>& points, int pauseSeconds = 0);
    // Runs BtnStartClick and presses Stop as soon as `done` holds; `done` is checked every few
    // milliseconds while the run handles window events. Fails the test when the limit passes first.
    void RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

    QString Cell(int row) const; // column 1 of the value table
    std::vector<QPointF> Points(int series) const;

    TempConfigHome home;
    std::vector<ShownBox> boxes;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TFormSetup> formSetup;
};

// Points every named port at a simulator or a path for the test's lifetime.
void SetPort(int number, const std::string& path);
