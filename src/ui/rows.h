// Labelled rows, as the status screens lay them out: labels padded to the longest one, after an
// empty line. Pure; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace zorv::ui {

struct Row {
  std::string label;
  std::string value;
};

std::string RowsText(const std::vector<Row>& rows);

}  // namespace zorv::ui
