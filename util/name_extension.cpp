#include "util/name_extension.h"

namespace {

template <typename View>
bool extension_at(View name, size_t& start) {
  const size_t dot = name.rfind(typename View::value_type('.'));
  if (dot == View::npos || dot == 0 || dot + 1 == name.size()) return false;
  start = dot + 1;
  return true;
}

template <typename View>
View extension_of(View name) {
  size_t start = 0;
  return extension_at(name, start) ? name.substr(start) : View();
}

}  // namespace

bool name_extension_at(std::wstring_view name, size_t& start) { return extension_at(name, start); }

bool name_extension_at(std::string_view name, size_t& start) { return extension_at(name, start); }

std::wstring_view name_extension(std::wstring_view name) { return extension_of(name); }

std::string_view name_extension(std::string_view name) { return extension_of(name); }
