#pragma once

// What the tester's file and registry fuzz targets share: one application on Qt's offscreen
// platform, a configuration folder and a program folder of their own, and the two windows created
// once, in start-up order.

#include "F1.h"
#include "F3info.h"

#include <QString>

struct TesterFiles {
    TForm1* form;
    TSInfo* info;
    QString programFolder;
};

// Sets everything up on the first call.
const TesterFiles& StartedTester();
