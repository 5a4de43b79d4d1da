// The route listing: the whole route table as one compact JSON document on stdout.
#pragma once

#include "base/err.h"
#include "ui/writer.h"

namespace zorv::cli {

Err DumpRoutes(const ui::Writer& w);

}  // namespace zorv::cli
