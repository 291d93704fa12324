#include "ExcelApplication.h"

namespace {

// The installation of the server: present in every program that links the stand-in.
const bool Registered = [] {
    automation::RegisterClass(QString::fromLatin1(excel::ProgId), excel::CreateApplication);
    return true;
}();

} // namespace
