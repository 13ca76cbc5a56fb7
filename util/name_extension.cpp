/*
 * Gives a name's extension as a view into the caller's own characters, so those must outlive the
 * result.
 */
#include "util/name_extension.h"

namespace {

template <typename View>
View extension_of(View name) {
  size_t start = 0;
  return name_extension_start(name, start) ? name.substr(start) : View();
}

}  // namespace

std::wstring_view name_extension(std::wstring_view name) { return extension_of(name); }

std::string_view name_extension(std::string_view name) { return extension_of(name); }
