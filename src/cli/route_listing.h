// The route listing: the whole route table as one compact JSON document on stdout.
#pragma once

#include "base/err.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err DumpRoutes(const terminal::Writer& w);

}  // namespace zorv::cli
