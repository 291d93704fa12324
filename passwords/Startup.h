#pragma once

// The program's start-up: the splash window for its three seconds, then the main window.

#include <QStringList>

#include <memory>

class TDeskForm;

// Shows the splash window until its timer has fired, creates and shows the main window, then hides
// and frees the splash. The caller runs the message loop until the main window closes.
std::unique_ptr<TDeskForm> StartUp(const QStringList& arguments);
