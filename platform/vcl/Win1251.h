#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vcl {

// Single-byte texts (wire frames, fields, files) are Windows-1251; the widgets show QString.
// A character that code page cannot hold becomes '?', as the Windows conversion does.
std::string ToAnsi(const QString& text);
QString FromAnsi(std::string_view bytes);

} // namespace vcl
