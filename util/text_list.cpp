#include "util/text_list.h"

text_list::text_list(std::initializer_list<std::wstring_view> items) {
  size_t characters = 0;
  for (std::wstring_view item : items) characters += item.size();
  reserve(items.size(), characters);
  for (std::wstring_view item : items) push_back(item);
}

std::vector<std::wstring> text_list::texts() const {
  std::vector<std::wstring> out;
  out.reserve(size());
  for (std::wstring_view item : *this) out.emplace_back(item);
  return out;
}

void text_list::clear() {
  m_text.clear();
  m_ends.clear();
  m_used = 0;
}

void text_list::reserve(size_t items, size_t characters) {
  m_ends.reserve(items);
  m_text.reserve(characters);
}

void text_list::push_back(std::wstring_view item) {
  m_text.append(item);
  m_used = m_text.size();
  m_ends.push_back(m_text.size());
}

void text_list::begin_in_place(std::wstring&& text, size_t items) {
  m_text = std::move(text);
  m_ends.clear();
  m_ends.reserve(items);
  m_used = 0;
}

void text_list::keep_in_place(const wchar_t* item, size_t length) {
  if (m_used + length > m_text.size()) {
    // Only an item from outside the text can reach past it.
    const std::wstring outside(item, length);
    m_text.resize(m_used + length);
    std::char_traits<wchar_t>::copy(&m_text[0] + m_used, outside.data(), length);
  } else {
    // The item may overlap the place it goes to: moved, not copied.
    std::char_traits<wchar_t>::move(&m_text[0] + m_used, item, length);
  }
  m_used += length;
  m_ends.push_back(m_used);
}

void text_list::end_in_place() {
  // Not shrunk: a second buffer beside the first would cost more than the
  // separators left at its end.
  m_text.resize(m_used);
}
