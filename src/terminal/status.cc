/*
 * Prints a status report's label/value rows to the error stream. Then, by reach, it prints a
 * sign-in hint naming the program, the service error, or a blank line. Both failing branches
 * return kErrSilent because the reason has already been written.
 */
#include "terminal/status.h"

#include "command/kind.h"
#include "ui/rows.h"

namespace zorv::terminal {

Err ShowStatus(const Writer& w, const command::StatusReport& report) {
  std::vector<ui::Row> rows;
  for (const auto& f : report.facts) rows.push_back({f.label, f.value});
  w.Errf("{}", ui::RowsText(rows));
  switch (report.status.reach) {
    case command::Status::Reach::kNoSignIn:
      w.Errf("\n  Run `{} login` to sign in.\n\n", report.program);
      return command::kErrSilent;
    case command::Status::Reach::kNo:
      w.RenderError(report.status.error);
      return command::kErrSilent;
    case command::Status::Reach::kYes:
      break;
  }
  w.Errf("\n");
  return {};
}

}  // namespace zorv::terminal
