// Sets LC_CTYPE for a scope and puts the one before back: what the wide
// case mapping of the C library does depends on it.
#pragma once

#include <clocale>
#include <string>

namespace nesk_test {

struct ctype_locale {
  std::string m_before = std::setlocale(LC_CTYPE, nullptr);
  const char* m_set;
  explicit ctype_locale(const char* name) : m_set(std::setlocale(LC_CTYPE, name)) {}
  ~ctype_locale() { std::setlocale(LC_CTYPE, m_before.c_str()); }
  ctype_locale(const ctype_locale&) = delete;
  ctype_locale& operator=(const ctype_locale&) = delete;
};

// The locales the name and word tests run under: the C locale lowers ASCII
// alone, C.UTF-8 lowers every letter it knows (U+212A to 'k', say).
inline const char* const k_test_locales[] = {"C", "C.UTF-8"};

}  // namespace nesk_test
