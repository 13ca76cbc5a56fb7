/*
 * Finds patterns, integer values and readable strings in raw buffers. Forward pattern searches run
 * through search_core, which reports each match to a callback that can stop it, or through a loop
 * over chosen aligned positions; the stepped word searches read little-endian values through
 * aligned_words. The public functions supply callbacks that record offsets. search_core checks its
 * own arguments, but the aligned helpers do not check their step, so a caller must reject one that
 * would keep them from advancing.
 */
#include "util/byte_search.h"

#include <algorithm>
#include <cstring>

#include "util/byte_integers.h"
#include "util/text_case.h"

namespace {

// Calls hit(offset) for each non-overlapping match of the m-byte pattern in
// the n bytes; hit returns false to stop. Horspool when use_table is set,
// otherwise a compare at every position.
template <class Hit>
void search_core(const byte* buf, ulong64 n, const byte* pat, ulong64 m, bool use_table, Hit hit) {
  // Rejecting m > n here, and moving by at most m while n - pos >= m, keeps the unsigned n - pos
  // from wrapping.
  if (!buf || !pat || n == 0 || m == 0 || m > n) return;
  if (!use_table) {
    for (ulong64 i = 0; i + m <= n;) {
      if (std::memcmp(buf + i, pat, m) == 0) {
        if (!hit(i)) return;
        i += m;
      } else {
        ++i;
      }
    }
    return;
  }
  ulong64 shift[256];
  for (ulong64& s : shift) s = m;
  // The last pattern byte is left out, so each shift is at least 1, and a repeated byte keeps its
  // rightmost, smallest shift. For "abcab" the table holds a = 1, b = 3, c = 2 and 5 for other
  // bytes.
  for (ulong64 i = 0; i + 1 < m; ++i) shift[pat[i]] = m - 1 - i;
  ulong64 pos = 0;
  while (n - pos >= m) {
    ulong64 j = m;
    while (j > 0 && buf[pos + j - 1] == pat[j - 1]) --j;
    if (j == 0) {
      if (!hit(pos)) return;
      pos += m;
    } else {
      // The shift depends on the buffer byte under the pattern's last position, wherever the
      // mismatch was.
      pos += shift[buf[pos + m - 1]];
    }
  }
}

// The offset of the first match, when there is one.
bool first_hit(const byte* buf, ulong64 n, const byte* pat, ulong64 m, bool use_table, ulong64& at) {
  bool found = false;
  search_core(buf, n, pat, m, use_table, [&](ulong64 off) {
    // at is written only on a match, so callers that promise 0 for no hit set it beforehand.
    at = off;
    found = true;
    return false;
  });
  return found;
}

// Positions chosen by run and step, from 0 while pos <= last; visit returns
// false to stop.
template <class Visit>
void aligned_positions(ulong64 last, uint32 run, uint32 step, Visit visit) {
  // Capping run at step keeps blocks from overlapping. With last 10, run 2 and step 4 the
  // positions are 0, 1, 4, 5, 8 and 9.
  ulong64 per_block = run == 0 ? 1 : std::min(run, step);
  for (ulong64 block = 0; block <= last; block += step)
    for (ulong64 j = 0; j < per_block && block + j <= last; ++j)
      if (!visit(block + j)) return;
}

// Words of width bytes at 0, step, 2*step, ... (step in whole words).
template <class Visit>
void aligned_words(const byte* buf, uint32 size, uint32 width, uint32 step, Visit visit) {
  // step is rounded down to whole words, so step 10 with width 4 moves by 8. A step below width
  // would give a stride of 0 and no end, which is why both callers refuse it.
  ulong64 stride = static_cast<ulong64>(step / width) * width;
  for (ulong64 off = 0; off + width <= size; off += stride)
    if (!visit(off, bytes_to_u64_le(buf + off, static_cast<int>(width)))) return;
}

// Appends the offset of every width-byte word at the aligned positions that
// equals value; false when size or step is below the width.
bool find_word_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 width, ulong64 value,
                       uint32 step, bool first_only) {
  if (!buf || size < width || step < width) return false;
  aligned_words(buf, size, width, step, [&](ulong64 off, ulong64 v) {
    if (v != value) return true;
    hits.push_back(off);
    return !first_only;
  });
  return !hits.empty();
}

template <class Key>
bool find_values(std::vector<std::vector<ulong64>>& hits, const byte* buf, uint32 size, const std::vector<Key>& keys,
                 uint32 step, bool stop) {
  const uint32 width = sizeof(Key);
  hits.clear();
  if (!buf || size < width) return false;
  // Sized before the step check, so a step that is too small still leaves one empty list per key,
  // while a null or short buffer leaves no lists.
  hits.resize(keys.size());
  if (step < width) return false;
  bool any = false;
  size_t keys_found = 0;
  aligned_words(buf, size, width, step, [&](ulong64 off, ulong64 v) {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (static_cast<Key>(v) != keys[k]) continue;
      // Counts a key at its first hit only. Equal keys are each counted at the same word, so stop
      // can still be met.
      if (hits[k].empty()) ++keys_found;
      hits[k].push_back(off);
      any = true;
    }
    return !(stop && keys_found == keys.size());
  });
  return any;
}

bool is_run_byte(byte b, bool whitespace) {
  return (b >= 0x20 && b <= 0x7E) || (whitespace && (b == '\t' || b == '\r' || b == '\n'));
}

bool is_leading_punctuation(byte b) {
  return (b >= 0x20 && b <= 0x2E) || (b >= 0x3A && b <= 0x40) || (b >= 0x5C && b <= 0x60) || (b >= 0x7C && b <= 0x7E);
}

// A byte that is dropped before a run has started.
bool dropped_before_start(byte b, bool skip_punctuation) {
  return b == ' ' || (skip_punctuation && is_leading_punctuation(b));
}

// One string being gathered by the extractors.
struct string_run {
  std::string text;
  ulong64 start = 0;
  // Set by any kept byte but space, CR and LF, so a tab alone makes a run count.
  bool visible = false;

  void finish(int min_length, bool need_visible, std::vector<std::string>& strings, std::vector<ulong64>& offsets) {
    // The empty test is needed because min_length may be 0 or negative; the cast keeps the
    // comparison signed.
    if (!text.empty() && static_cast<long64>(text.size()) >= min_length && (visible || !need_visible)) {
      strings.push_back(text);
      offsets.push_back(start);
    }
    text.clear();
    visible = false;
  }
  void keep(byte b, ulong64 at) {
    if (text.empty()) start = at;
    text += static_cast<char>(b);
    if (b != ' ' && b != '\r' && b != '\n') visible = true;
  }
};

bool bytes_at(const byte* buf, uint32 n, ulong64 i, const char* what) {
  size_t len = std::strlen(what);
  return i + len <= n && std::memcmp(buf + i, what, len) == 0;
}

}  // namespace

bool bmh_search(const byte* buf, uint32 n, const byte* pattern, uint32 m, std::vector<ulong64>& hits, ulong64 base,
                bool use_table, bool first_only) {
  hits.clear();
  search_core(buf, n, pattern, m, use_table, [&](ulong64 off) {
    hits.push_back(base + off);
    return !first_only;
  });
  return !hits.empty();
}

bool bmh_search_offsets(const byte* buf, uint32 n, const byte* pattern, uint32 m, std::vector<uint32>& hits,
                        bool use_table, bool first_only) {
  hits.clear();
  search_core(buf, n, pattern, m, use_table, [&](ulong64 off) {
    hits.push_back(static_cast<uint32>(off));
    return !first_only;
  });
  return !hits.empty();
}

bool find_bytes_first_raw(const byte* buf, uint32 n, const byte* pattern, uint32 m, ulong64& offset, bool use_table) {
  offset = 0;
  return first_hit(buf, n, pattern, m, use_table, offset);
}

bool find_bytes_first(const byte* buf, uint32 n, const byte_array& pattern, ulong64& offset, ulong64 base,
                      bool use_table) {
  if (!buf || n == 0 || pattern.empty()) return false;
  ulong64 at = 0;
  if (!first_hit(buf, n, pattern.data(), pattern.size(), use_table, at)) return false;
  offset = base + at;
  return true;
}

bool find_bytes_all(const byte* buf, uint32 n, const byte_array& pattern, std::vector<ulong64>& hits, ulong64 base,
                    bool use_table) {
  hits.clear();
  // Without the size limit the cast below would shorten the pattern: 0x100000001 bytes would be
  // searched as 1.
  if (!buf || n == 0 || pattern.empty() || pattern.size() > 0xFFFFFFFFu) return false;
  return bmh_search(buf, n, pattern.data(), static_cast<uint32>(pattern.size()), hits, base, use_table, false);
}

bool bmh_find_first64(ulong64& offset, const byte* buf, ulong64 length, const byte* pattern, uint32 m) {
  offset = 0;
  return first_hit(buf, length, pattern, m, true, offset);
}

bool find_bytes_last(const byte* buf, uint32 n, const byte* pattern, uint32 m, uint32 window, ulong64& offset) {
  offset = 0;
  if (!buf || !pattern || n == 0 || m == 0 || window == 0 || n < m) return false;
  // With n 100, m 4 and window 10 the starts tried run from 96 down to 90. A window shorter than
  // the pattern leaves none to try. Signed positions let the loop pass below 0 and stop.
  long64 lowest = std::max<long64>(0, static_cast<long64>(n) - window);
  for (long64 pos = static_cast<long64>(n) - m; pos >= lowest; --pos) {
    if (std::memcmp(buf + pos, pattern, m) == 0) {
      offset = static_cast<ulong64>(pos);
      return true;
    }
  }
  return false;
}

bool find_bytes_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 n, const byte* pattern, uint32 m,
                        uint32 run, uint32 step, bool first_only) {
  if (!buf || !pattern || n == 0 || m == 0 || step == 0 || n < m) return false;
  aligned_positions(n - m, run, step, [&](ulong64 pos) {
    if (std::memcmp(buf + pos, pattern, m) != 0) return true;
    hits.push_back(pos);
    return !first_only;
  });
  return !hits.empty();
}

bool find_any_bytes_aligned(std::vector<ulong64>& offsets, std::vector<uint32>& indexes, const byte* buf, uint32 n,
                            const std::vector<byte_array>& patterns, uint32 run, uint32 step, bool first_only) {
  offsets.clear();
  indexes.clear();
  if (!buf || n == 0 || patterns.empty() || step == 0) return false;
  // Patterns differ in length, so positions run to the last byte and each pattern is tested for
  // room separately.
  aligned_positions(n - 1, run, step, [&](ulong64 pos) {
    for (size_t k = 0; k < patterns.size(); ++k) {
      const byte_array& p = patterns[k];
      if (p.empty() || p.size() > n - pos || std::memcmp(buf + pos, p.data(), p.size()) != 0) continue;
      offsets.push_back(pos);
      indexes.push_back(static_cast<uint32>(k));
      // Leaves the visitor, so one position records one pattern at most, even when several match.
      return !first_only;
    }
    return true;
  });
  return !indexes.empty();
}

bool find_u64_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 low, uint32 high, uint32 step,
                      bool first_only) {
  return find_word_aligned(hits, buf, size, 8, (static_cast<ulong64>(high) << 32) | low, step, first_only);
}

bool find_u32_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 value, uint32 step,
                      bool first_only) {
  return find_word_aligned(hits, buf, size, 4, value, step, first_only);
}

bool find_u16_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint16_t value, uint32 step) {
  return find_word_aligned(hits, buf, size, 2, value, step, false);
}

bool find_u64_pair(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 low, uint32 high, bool first_only) {
  if (!buf || size < 4) return false;
  const ulong64 value = (static_cast<ulong64>(high) << 32) | low;
  // Steps of 4 let hits overlap: a zero value in 12 zero bytes is found at 0 and 4.
  for (ulong64 off = 0; off + 8 <= size; off += 4) {
    if (bytes_to_u64_le(buf + off, 8) != value) continue;
    hits.push_back(off);
    if (first_only) break;
  }
  return !hits.empty();
}

bool find_nonzero_u64_blocks(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 block_size,
                             bool first_only, ulong64 base) {
  hits.clear();
  if (!buf || size == 0) return false;
  if (block_size < 512) block_size = 512;
  if (size < block_size) return false;
  // first_only limits the scan to the first block, whatever it holds. A partial block at the end
  // is left out: size 1300 with blocks of 512 gives 2 and skips the last 276 bytes.
  ulong64 blocks = first_only ? 1 : size / block_size;
  for (ulong64 b = 0; b < blocks; ++b) {
    ulong64 start = b * block_size;
    for (ulong64 off = start; off + 8 <= start + block_size; off += 8) {
      if (bytes_to_u64_le(buf + off, 8) != 0) {
        hits.push_back(base + off);
        break;
      }
    }
  }
  // True says that whole blocks were scanned; hits stays empty when they were all zero.
  return true;
}

bool find_u32_values(std::vector<std::vector<ulong64>>& hits, const byte* buf, uint32 size,
                     const std::vector<uint32>& keys, uint32 step, bool stop) {
  return find_values(hits, buf, size, keys, step, stop);
}

bool find_u64_values(std::vector<std::vector<ulong64>>& hits, const byte* buf, uint32 size,
                     const std::vector<ulong64>& keys, uint32 step, bool stop) {
  return find_values(hits, buf, size, keys, step, stop);
}

bool extract_strings_ascii(const byte* buf, int n, int min_length, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, bool whitespace, bool skip_punctuation) {
  strings.clear();
  offsets.clear();
  if (!buf || n <= 0) return false;
  string_run run;
  for (int i = 0; i < n; ++i) {
    byte b = buf[i];
    // A dropped byte neither starts nor ends a run: with skip_punctuation, " .abc" gives "abc" at
    // offset 2, and min_length counts those 3 characters.
    if (!is_run_byte(b, whitespace))
      run.finish(min_length, true, strings, offsets);
    else if (!run.text.empty() || !dropped_before_start(b, skip_punctuation))
      run.keep(b, static_cast<ulong64>(i));
  }
  // A run that reaches the end of the buffer has no byte after it to close it.
  run.finish(min_length, true, strings, offsets);
  return true;
}

bool extract_strings_utf16(const byte* buf, int n, int min_length, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, bool whitespace, bool skip_punctuation) {
  strings.clear();
  offsets.clear();
  if (!buf || n <= 0) return false;
  string_run run;
  for (int i = 0; i + 1 < n;) {
    byte low = buf[i];
    if (buf[i + 1] != 0 || !is_run_byte(low, whitespace)) {
      run.finish(min_length, false, strings, offsets);
      // Moving by one byte lets the scan pick up text at odd offsets: 05 41 00 42 00 fails at 0,
      // then gives "AB" at offset 1.
      i += 1;
      continue;
    }
    if (!run.text.empty() || !dropped_before_start(low, skip_punctuation)) run.keep(low, static_cast<ulong64>(i));
    i += 2;
  }
  run.finish(min_length, false, strings, offsets);
  return true;
}

bool looks_like_xml(const byte* buf, uint32 n) {
  static const char declaration[] = "<?xml ve";
  if (!buf || n < 16) return false;
  if (bytes_at(buf, n, 0, declaration)) return true;
  if (!bytes_at(buf, n, 0, "<!--")) return false;
  bool in_comment = true;
  // Starting past the opening marker means its dashes cannot also serve as the end, so "<!-->"
  // leaves the comment open.
  ulong64 i = 4;
  while (i < n) {
    if (in_comment) {
      if (bytes_at(buf, n, i, "-->")) {
        in_comment = false;
        i += 3;
      } else {
        ++i;
      }
    } else if (bytes_at(buf, n, i, "<!--")) {
      in_comment = true;
      i += 4;
    } else if (bytes_at(buf, n, i, declaration)) {
      return true;
    } else {
      ++i;  // LF bytes and anything else are passed over
    }
  }
  return false;
}

bool extract_between(const char* text, const char* key, const char* open, const char* close, std::string& out) {
  out.clear();
  if (!text || !open || !close) return false;
  const char* from = text;
  if (key) {
    const char* k = std::strstr(text, key);
    if (!k) return false;
    from = k + std::strlen(key);
  }
  const char* o = std::strstr(from, open);
  // An empty open at the end of the text matches the terminator; stopping there keeps o + 1 inside
  // the string.
  if (!o || *o == 0) return false;
  // Only the first character of open is skipped, so open "<a>" and close "</a>" on "<a>x</a>" give
  // "a>x".
  const char* start = o + 1;
  const char* c = std::strstr(start, close);
  if (!c) return false;
  out.assign(start, c);
  return true;
}

std::string value_after_key(const std::string& text, const char* key, std::string& terminators, bool ignore_case) {
  if (!key || text.empty()) return std::string();
  std::string hay = text;
  std::string needle = key;
  if (ignore_case) {
    to_lower(hay);
    to_lower(needle);
    to_lower(terminators);
  }
  // The search runs on the lower-cased copy and the result is cut from text, so its case survives;
  // this relies on to_lower keeping the length. "Name=Bob;X" with key "name=" and terminator ";"
  // gives start 5, end 8 and "Bob". With no terminator after the key the rest of text is returned.
  size_t k = hay.find(needle);
  if (k == std::string::npos) return std::string();
  size_t start = k + needle.size();
  size_t end = hay.find_first_of(terminators, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
