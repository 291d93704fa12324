#pragma once

#include "automation/Automation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Stands between the logger and the spreadsheet stand-in: every call on any object obtained from the
// application is logged ("Cells put Integer&=5 Integer=2 Double&=12.5") and passed on, and one call can
// be made to fail on purpose.
struct ExcelCallLog {
    std::vector<std::string> calls;
    std::string failMember; // the member whose call fails ...
    int failAt = 0;         // ... on its failAt-th call (counting from 1); 0 for never
    int failSeen = 0;
    std::function<void(const std::string& call)> onCall; // told of every call before it is passed on

    int count(const std::string& prefix) const;
};

class ExcelSpy : public automation::Dispatch {
  public:
    ExcelSpy(automation::DispatchPtr inner, std::shared_ptr<ExcelCallLog> log);
    automation::Variant Invoke(const QString& member, automation::CallKind kind,
                               std::span<const automation::Variant> args) override;

  private:
    automation::DispatchPtr inner_;
    std::shared_ptr<ExcelCallLog> log_;
};
