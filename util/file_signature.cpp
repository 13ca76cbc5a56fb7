/*
 * Builds byte signatures with wildcards from text or hex words and searches buffers for them. A
 * signature is a row of chunks, each followed by a gap of bytes that are not compared. The
 * builders feed bytes and gaps to one collector, which cuts the chunks and sets the valid flag.
 * The matchers all come down to one search that tries start positions and walks the chunks from
 * each; the list matchers first narrow the buffer to a window by the signature's kind. For a
 * signature tied to the entry point, that window is found through the PE headers or from a
 * position the caller passes.
 */
#include "util/file_signature.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "util/byte_integers.h"
#include "util/number_text.h"
#include "util/text_split.h"

namespace {

// Collects bytes and gaps into chunks as the text builders do.
struct chunk_builder {
  // Held by reference: the signature must outlive the builder and be reset before the first byte
  // is added.
  file_signature& sig;
  byte_array bytes;
  int gap = 0;

  explicit chunk_builder(file_signature& s) : sig(s) {}

  void add_gap(int n) { gap += n; }
  void add_byte(byte b) {
    if (gap > 0) {
      sig.add_chunk(bytes, gap);
      bytes.clear();
      gap = 0;
    }
    bytes.push_back(b);
  }
  bool finish() {
    // A trailing gap goes with the last chunk. Wildcards alone leave no bytes, so nothing is
    // added, the length is 0 and the signature is not valid.
    if (!bytes.empty()) sig.add_chunk(bytes, gap);
    sig.m_valid = sig.length() > 0;
    return sig.m_valid;
  }
};

bool chunk_is_compared(const file_signature& sig, size_t i) {
  return i < sig.m_chunk_flags.size() && sig.m_chunk_flags[i] != 0;
}

// WALK_NEVER ends the whole search: a walk that ran out of buffer at a fixed distance would run
// out from a later start too. WALK_NEXT_START rules out only the start just tried.
enum walk_result { WALK_MATCH, WALK_NEXT_START, WALK_NEVER };

// Walks the chunks from start s.
walk_result walk_chunks(const byte* buf, ulong64 len, const file_signature& sig, ulong64 s) {
  ulong64 p = s;
  bool search_next = false;  // after a variable gap the next chunk may begin anywhere later
  const size_t n = sig.m_chunks.size();
  for (size_t i = 0; i < n; ++i) {
    if (p >= len) return WALK_NEVER;
    // A chunk without a gap entry is followed directly by the next one.
    const ushort16 gap = i < sig.m_gaps.size() ? sig.m_gaps[i] : 0;
    const bool variable = gap == SIGNATURE_VARIABLE_GAP;
    if (!chunk_is_compared(sig, i)) {
      if (variable)
        search_next = true;
      else
        p += gap;
      continue;
    }
    const std::string& chunk = sig.m_chunks[i];
    const ulong64 clen = chunk.size();
    if (p + clen > len) return search_next ? WALK_NEXT_START : WALK_NEVER;
    if (search_next) {
      // The scan takes the earliest place where the chunk fits whole; the walk then goes on at
      // fixed distances from there.
      ulong64 q = p;
      while (q + clen <= len && std::memcmp(buf + q, chunk.data(), clen) != 0) ++q;
      if (q + clen > len) return WALK_NEXT_START;
      p = q;
      search_next = false;
    } else if (std::memcmp(buf + p, chunk.data(), clen) != 0) {
      return WALK_NEXT_START;
    }
    p += clen;
    if (variable)
      search_next = true;
    else
      p += gap;
  }
  return WALK_MATCH;
}

// The hit is turned from a window position into a buffer position. On failure offset is left
// alone, so callers may keep an earlier value.
bool match_in_window(const byte* buf, ulong64 window_start, ulong64 window_len, const file_signature& sig,
                     uint32& offset) {
  if (window_len == 0) return false;
  uint32 o = 0;
  if (!match_file_signature(buf + window_start, uint32(window_len), sig, o)) return false;
  offset = uint32(window_start + o);
  return true;
}

ulong64 capped(ulong64 want, ulong64 available) { return want < available ? want : available; }

}  // namespace

// ---- file_signature

void file_signature::reset() {
  m_chunks.clear();
  m_chunk_flags.clear();
  m_gaps.clear();
  m_kind = 0;
  m_name.clear();
  m_valid = false;
}

bool file_signature::add_chunk(const byte_array& bytes, int gap) {
  if (bytes.empty() && gap == 0) return false;
  if (bytes.empty()) {
    // The "-" only keeps the three vectors in step. Its flag of 0 keeps it from being compared or
    // counted in the length.
    m_chunks.push_back("-");
    m_chunk_flags.push_back(0);
  } else {
    m_chunks.push_back(std::string(bytes.begin(), bytes.end()));
    m_chunk_flags.push_back(1);
  }
  m_gaps.push_back(ushort16(gap & 0xFFFF));
  return true;
}

// Gaps count as well as compared bytes, so this is the span a match covers, trailing wildcards
// included.
uint32 file_signature::length() const {
  uint32 total = 0;
  for (size_t i = 0; i < m_chunks.size(); ++i) {
    if (chunk_is_compared(*this, i)) total += uint32(m_chunks[i].size());
    if (i < m_gaps.size()) total += m_gaps[i];
  }
  return total;
}

const file_signature& file_signature_list::at(size_t n) const {
  if (n >= m_items.size()) {
    std::fprintf(stderr, "%s: %s: n < size()\n", __FILE__, __func__);
    std::abort();
  }
  return m_items[n];
}

file_signature& file_signature_list::at(size_t n) {
  // Casting const away is allowed because the object itself is not const here; the bounds check
  // stays in one place.
  return const_cast<file_signature&>(static_cast<const file_signature_list&>(*this).at(n));
}

// ---- builders

bool file_signature_from_text(const std::string& text, file_signature& sig) {
  sig.reset();
  chunk_builder b(sig);
  for (char c : text) {
    if (c == '?')
      b.add_gap(1);
    else
      b.add_byte(byte(c));
  }
  return b.finish();
}

// Each character becomes two bytes, low byte first, so a wildcard must skip two: "A?" gives the
// bytes 41 00 and a gap of 2.
bool file_signature_from_text_w(const std::wstring& text, file_signature& sig) {
  sig.reset();
  chunk_builder b(sig);
  for (wchar_t c : text) {
    if (c == L'?') {
      b.add_gap(2);
    } else {
      uint32 unit = uint32(c) & 0xFFFF;
      b.add_byte(byte(unit));
      b.add_byte(byte(unit >> 8));
    }
  }
  return b.finish();
}

bool file_signature_from_hex(const std::string& text, bool hex_only, file_signature& sig) {
  sig.reset();
  if (text.empty()) return false;
  chunk_builder b(sig);
  std::vector<std::string> words;
  split_command_words(text.c_str(), 0, words, true);
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (word[0] == '?') {
      b.add_gap(1);
      continue;
    }
    uint32 value = 0;
    if (hex_only)
      value = uint32(std::strtoul(word.c_str(), nullptr, 16));
    else
      parse_uint_str(word, value);
    b.add_byte(byte(value));
  }
  return b.finish();
}

// ---- matchers

bool match_file_signature(const byte* buf, uint32 len, const file_signature& sig, uint32& offset) {
  offset = 0;
  if (!buf || sig.m_chunks.empty() || len < sig.length()) return false;
  // Candidate starts: where the first chunk's first byte lies, when it is compared.
  const bool first_compared = chunk_is_compared(sig, 0) && !sig.m_chunks[0].empty();
  const byte lead = first_compared ? byte(sig.m_chunks[0][0]) : 0;
  for (ulong64 s = 0; s < len; ++s) {
    if (first_compared) {
      // memchr jumps straight to the next place the lead byte occurs; with none left, no later
      // start can match. A signature with a leading gap has no lead byte, so its starts are tried
      // one by one.
      const void* hit = std::memchr(buf + s, lead, size_t(len - s));
      if (!hit) return false;
      s = ulong64(static_cast<const byte*>(hit) - buf);
    }
    switch (walk_chunks(buf, len, sig, s)) {
      case WALK_MATCH:
        offset = uint32(s);
        return true;
      case WALK_NEVER:
        return false;
      case WALK_NEXT_START:
        break;
    }
  }
  return false;
}

// List order decides, not position: the first signature that matches anywhere in its window wins,
// even if a later one would match nearer the start.
bool match_file_signature_list(const byte* buf, uint32 len, const file_signature_list& list, uint32& offset,
                               int& index) {
  if (list.empty() || !buf || len == 0) return false;
  index = 0;
  offset = 0;
  bool ep_tried = false, ep_known = false;
  uint32 ep = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const file_signature& sig = list.at(i);
    const ulong64 siglen = sig.length();
    ulong64 start = 0, window = len;
    if (sig.m_kind == SIGNATURE_AT_ENTRY_POINT) {
      // The headers are read at most once per call, and only if the list holds an entry point
      // signature.
      if (!ep_tried) {
        ep_known = pe_entry_point_offset(buf, len, ep);
        ep_tried = true;
      }
      if (!ep_known || ep >= len) continue;
      start = ep;
      window = capped(siglen, len - start);
    } else if (sig.m_kind == SIGNATURE_AT_START) {
      // Cutting the window to the signature's length keeps the search from running on into the
      // rest of the buffer. A shorter buffer gives a shorter window, which the matcher refuses.
      window = capped(siglen, len);
    }
    uint32 o = 0;
    if (match_in_window(buf, start, window, sig, o)) {
      offset = o;
      index = int(i);
      return true;
    }
  }
  offset = 0;
  return false;
}

// Hits do not overlap, as the search resumes a full signature length after each: "aa" in "aaaa"
// gives base and base + 2. When the arguments are refused, offsets is not cleared.
bool find_file_signature_all(const byte* buf, uint32 len, const file_signature& sig, std::vector<ulong64>& offsets,
                             ulong64 base) {
  const ulong64 siglen = sig.length();
  if (!buf || siglen == 0 || len == 0 || len < siglen) return false;
  offsets.clear();
  ulong64 pos = 0;
  while (len - pos >= siglen) {
    uint32 o = 0;
    if (!match_file_signature(buf + pos, uint32(len - pos), sig, o)) break;
    offsets.push_back(base + pos + o);
    pos += o + siglen;
    if (pos > len) break;
  }
  return !offsets.empty();
}

// Every signature in the list is tried, and each that matches adds its first hit. The two vectors
// run in parallel, and the offsets count from buf, not from base.
bool match_file_signature_window(const byte* buf, uint32 len, ulong64 base, ulong64 entry_point,
                                 const file_signature_list& list, std::vector<uint32>& offsets,
                                 std::vector<int>& indexes) {
  offsets.clear();
  indexes.clear();
  if (list.empty() || !buf || len == 0) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    const file_signature& sig = list.at(i);
    const ulong64 siglen = sig.length();
    ulong64 start = 0, window = len;
    if (sig.m_kind == SIGNATURE_AT_ENTRY_POINT) {
      // An entry point of 0 means none is known, and one before base lies outside this window.
      if (entry_point == 0 || entry_point < base) continue;
      // Both sides stay far below 2^64: base and entry point are image offsets.
      if (entry_point - base + siglen > ulong64(len)) continue;
      // With base 4096, entry point 5000 and a 16-byte signature, the start is 904 and the buffer
      // must hold at least 920 bytes.
      start = entry_point - base;
      window = siglen;
    } else if (sig.m_kind == SIGNATURE_AT_START) {
      window = capped(siglen, len);
    }
    uint32 o = 0;
    if (match_in_window(buf, start, window, sig, o)) {
      offsets.push_back(o);
      indexes.push_back(int(i));
    }
  }
  return !offsets.empty();
}

// ---- PE entry point

bool pe_entry_point_offset(const byte* buf, uint32 len, uint32& offset) {
  if (!buf || len < 64) return false;
  const ulong64 size = len;
  // Kept in 64 bits so that adding header sizes to a 32-bit value from the file cannot wrap past
  // the checks against size.
  const ulong64 pe = bytes_to_u64_le(buf + 0x3C, 4);  // e_lfanew
  if (pe + 248 > size) return false;
  const ulong64 optional = pe + 24;
  const uint32 entry = uint32(bytes_to_u64_le(buf + optional + 16, 4));
  const uint32 magic = uint32(bytes_to_u64_le(buf + optional, 2));
  // The section table follows the optional header, 240 bytes long for PE32+ (magic 0x20B) and 224
  // for PE32.
  const ulong64 sections = optional + (magic == 0x20B ? 240 : 224);
  if (sections + 40 >= size) return false;
  const uint32 count = uint32(bytes_to_u64_le(buf + pe + 6, 2));
  for (uint32 i = 0; i < count; ++i) {
    const ulong64 h = sections + 40ull * i;
    if (h + 40 > size) break;
    const uint32 vsize = uint32(bytes_to_u64_le(buf + h + 8, 4));
    const uint32 va = uint32(bytes_to_u64_le(buf + h + 12, 4));
    const uint32 raw = uint32(bytes_to_u64_le(buf + h + 20, 4));
    const bool text = std::memcmp(buf + h, ".text", 5) == 0;
    if (text || (va <= entry && ulong64(entry) <= ulong64(va) + vsize)) {
      // Turns the address in memory into a file position: entry 0x1234 in a section at 0x1000 with
      // raw data at 0x400 gives 0x634.
      const uint32 result = entry - va + raw;
      if (result > len) return false;
      offset = result;
      return true;
    }
  }
  return false;
}
