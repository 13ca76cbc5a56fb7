// Entries built by hand for the tests of the per-path CSV and hash file
// writers, and a reader of their "|"-separated tables.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace table_test {

const ulong64 k_t0 = 132670080000000000ull;  // 2021-06-01 08:00:00
const ulong64 k_t1 = 132986304000000000ull;  // 2022-06-02 08:00:00
const ulong64 k_dir_ref = (ulong64(1) << 48) | 40;
const ulong64 k_other_dir_ref = (ulong64(3) << 48) | 70;

// A table: the header's titles, then the rows, every cell trimmed.
struct table {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;

  size_t column(const std::string& title) const {
    for (size_t k = 0; k < titles.size(); ++k)
      if (titles[k] == title) return k;
    return titles.size();
  }
  bool has(const std::string& title) const { return column(title) < titles.size(); }
  std::string cell(size_t row, const std::string& title) const {
    const size_t k = column(title);
    return row < rows.size() && k < rows[row].size() ? rows[row][k] : "<absent>";
  }
};

inline std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The cells of a "|"-separated row, read as RFC 4180 reads them: a cell in
// double quotes may hold "|", a doubled quote inside stands for one.
inline std::vector<std::string> split_cells(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      f.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '|' && !quoted) {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  for (std::string& s : f) s = trimmed(s);
  return f;
}

inline table read_table(const std::string& text) {
  table t;
  std::istringstream is(text);
  std::string line;
  if (std::getline(is, line)) t.titles = split_cells(line);
  while (std::getline(is, line)) t.rows.push_back(split_cells(line));
  return t;
}

// "|" between cells, header owed, hex numbers on.
inline void table_context(mft_entries_ctx& ctx) {
  ctx.m_separator = "|";
  ctx.m_sep_char = '|';
  ctx.m_sep_replacement = ';';
  ctx.m_hex_numbers = true;
  ctx.m_header_pending = true;
}

inline filename_info name_of(ulong64 parent, const std::wstring& name, ulong64 owner, ulong64 t, bool dos = false) {
  filename_info fn;
  put_le64(fn.m_file_name, parent);
  // created t, modified t + 1 ms, MFT modified t + 2 ms, accessed t + 3 ms
  for (uint32 k = 0; k < 4; ++k) put_le64(fn.m_file_name + 0x08 + 8 * k, t + 10000 * k);
  fn.m_wname = name;
  fn.m_owner = owner;
  fn.m_is_dos = dos ? 1 : 0;
  return fn;
}

// An entry in directory 40 whose $SI times are t (created), t + 1 ms
// (modified), t + 2 ms (MFT modified) and t + 3 ms (accessed).
inline mft_entry_info entry_of(ulong64 n, ulong64 t, uint16_t flags = 1) {
  mft_entry_info e;
  e.m_entry = n;
  e.m_sequence = 3;
  put_le16(e.m_header + 0x10, 3);
  put_le16(e.m_header + 0x12, 1);
  put_le16(e.m_header + 0x16, flags);
  si_attr_rec si;
  for (uint32 k = 0; k < 4; ++k) put_le64(si.m_raw + 8 * k, t + 10000 * k);
  e.m_std_infos[0] = si;
  e.m_parent_names[k_dir_ref] = name_path_rec(k_dir_ref, L"[root]\\docs\\", L"docs");
  return e;
}

// A data attribute's record: the raw header (of exactly the bytes given)
// and its label.
inline data_attr_rec stream_of(const std::vector<byte>& raw, const std::wstring& name) {
  data_attr_rec s;
  s.raw.assign(raw.begin(), raw.end());
  s.name = name;
  s.is_data = true;
  s.is_named = !name.empty();
  s.label = name.empty() ? "unnamed data" : "ads";
  return s;
}

inline std::vector<byte> resident_header(uint32 value_length) {
  std::vector<byte> a(0x18, 0);
  put_le32(&a[0], 0x80);
  put_le32(&a[0x10], value_length);
  return a;
}

inline std::vector<byte> nonresident_header(ulong64 allocated, ulong64 data, ulong64 initialized) {
  std::vector<byte> a(0x40, 0);
  put_le32(&a[0], 0x80);
  a[8] = 1;
  put_le64(&a[0x28], allocated);
  put_le64(&a[0x30], data);
  put_le64(&a[0x38], initialized);
  return a;
}

// An exported $MFT of records 0 to 92 where 92 is an extension record of
// 91 with sequence number 7; last_size, when not 0, marks record 92 "BAAD"
// (read as stored, without fix-ups) and cuts it to that many bytes, the
// end of the file. ctx reads its records from it.
inline void attach_extension_mft(mft_entries_ctx& ctx, const std::string& dir, uint32 last_size = 0) {
  const std::string path = dir + "/mft.bin";
  std::vector<byte> image;
  for (ulong64 n = 0; n < 93; ++n) {
    std::vector<byte> r = crafted::file_record();
    if (n == 92) {
      put_le16(&r[0x10], 7);
      put_le64(&r[0x20], (ulong64(1) << 48) | 91);
      if (last_size) {
        std::memcpy(r.data(), "BAAD", 4);
        r.resize(last_size);
      }
    }
    image.insert(image.end(), r.begin(), r.end());
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  ctx.m_mft_fileio = new uni::fileio();
  ctx.m_mft_fileio->open(path, false);
}

}  // namespace table_test
