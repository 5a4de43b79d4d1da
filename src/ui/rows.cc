/*
 * Pads each label to the longest label's byte length and prints one indented row per entry after a
 * leading empty line.
 */
#include "ui/rows.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorv::ui {

std::string RowsText(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.label.size());
  std::string text = "\n";
  for (const auto& r : rows) text += fmt::format("  {:<{}}  {}\n", r.label, width, r.value);
  return text;
}

}  // namespace zorv::ui
