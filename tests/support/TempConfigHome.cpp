/*
 * Records XDG_CONFIG_HOME and HOME, and whether each was set, then points both at the temporary
 * folder; the destructor puts each back.
 */
#include "TempConfigHome.h"

#include <cstdlib>
#include <gtest/gtest.h>

TempConfigHome::TempConfigHome()
    : oldConfig_(qgetenv("XDG_CONFIG_HOME")), oldHome_(qgetenv("HOME")),
      hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), hadHome_(qEnvironmentVariableIsSet("HOME")) {
    EXPECT_TRUE(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    qputenv("HOME", dir_.path().toLocal8Bit());
}

TempConfigHome::~TempConfigHome() {
    // A variable that was unset is unset again rather than set to an empty value.
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (hadHome_)
        qputenv("HOME", oldHome_);
    else
        qunsetenv("HOME");
}
