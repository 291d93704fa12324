#pragma once

// Where a Windows COM port name leads on this machine.
#include <optional>
#include <string>
#include <string_view>

namespace comm {

// The port number of "COMn" or "\\.\COMn" (any case, n from 1 to 255 without
// leading zeros); nothing for any other name.
std::optional<int> ComPortNumber(std::string_view name);

// The device path of port n: the environment variable COMn when it is set and
// not empty, else the entry ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel/ports/COMn
// when it exists (even as a dangling link, so a mapping never silently falls
// through to another port), else /dev/ttyS<n-1>.
std::string ComPortPath(int number);

} // namespace comm
