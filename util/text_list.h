// A list of texts held back to back in one buffer, each item found by where
// it ends: a list of a hundred thousand names costs their characters and
// one offset an item, in two allocations, however it was filled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class text_list {
 public:
  text_list() = default;
  text_list(std::initializer_list<std::wstring_view> items);

  size_t size() const { return m_ends.size(); }
  bool empty() const { return m_ends.empty(); }
  std::wstring_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::wstring_view(m_text.data() + begin, m_ends[i] - begin);
  }
  // The items as texts of their own (for those who need a copy).
  std::vector<std::wstring> texts() const;

  void clear();
  void reserve(size_t items, size_t characters);
  void push_back(std::wstring_view item);

  // Filling in place: the list takes text, and each kept item is written
  // over the text before it. Every item kept lies in text at or after the
  // place the last one ended (or outside text), so no character is written
  // before it is read. end_in_place drops what is left of text.
  void begin_in_place(std::wstring&& text, size_t items);
  void keep_in_place(const wchar_t* item, size_t length);
  void end_in_place();
  // The text being filled in place, read while the items are kept.
  const std::wstring& in_place_text() const { return m_text; }

  bool operator==(const text_list& other) const { return m_ends == other.m_ends && m_text == other.m_text; }
  bool operator!=(const text_list& other) const { return !(*this == other); }

  class const_iterator {
   public:
    const_iterator(const text_list* list, size_t i) : m_list(list), m_i(i) {}
    std::wstring_view operator*() const { return (*m_list)[m_i]; }
    const_iterator& operator++() {
      ++m_i;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return m_i != other.m_i; }
    bool operator==(const const_iterator& other) const { return m_i == other.m_i; }

   private:
    const text_list* m_list;
    size_t m_i;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  std::wstring m_text;
  std::vector<size_t> m_ends;
  size_t m_used = 0;  // while filling in place: the characters kept so far
};
