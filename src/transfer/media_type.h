// The media type of a file name, from its extension: the built-in table of common types, then
// the system's /etc/mime.types, then ".fdx" (a screenplay), then application/octet-stream.
#pragma once

#include <string>
#include <string_view>

namespace zorv::transfer {

std::string ContentType(std::string_view path);
/// The extension of the last path element, dot included, as typed; "" when it has none. Both
/// "/" and "\" separate path elements.
std::string_view ExtensionOf(std::string_view path);

}  // namespace zorv::transfer
