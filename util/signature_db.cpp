/*
 * Reads text signature databases into signature lists and uses such lists to print one-line file
 * identities. Loading goes through a size-capped read into parse_signature_db, which builds one
 * entry across several lines and stores it once it has both bytes and a kind. Identification reads
 * the head of a file, matches it against the type list, and for executable types reads the whole
 * file again to search the packer list. The list that is matched decides the name printed, by the
 * index of the matching entry.
 */
#include "util/signature_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/jx_portable_dir.h"
#include "fileio/whole_file.h"
#include "util/number_text.h"
#include "util/text_lines.h"
#include "util/text_replace.h"
#include "util/text_split.h"
#include "util/text_trim.h"

namespace {

// A line shorter than the word compares unequal, so no length check is needed.
bool begins_with(const std::string& line, const char* word) {
  return line.compare(0, std::char_traits<char>::length(word), word) == 0;
}

// Appends the byte words of a "signature" value to sig's chunks.
void add_signature_words(file_signature& sig, const std::string& value) {
  std::vector<std::string> pieces;
  split_by_char(value, ' ', pieces, false, false);
  // Each piece normalised to "?" or two hex digits, so the builder reads
  // exactly what this format says.
  std::string words;
  static const char k_hex[] = "0123456789abcdef";
  for (const std::string& piece : pieces) {
    // Empty pieces would otherwise be parsed as a 00 byte.
    if (piece.empty()) continue;
    if (piece[0] == '?') {
      words += "? ";
      continue;
    }
    // Only the low eight bits are kept: "4D" gives 4d and "14D" gives 4d as well.
    const byte b = byte(std::strtoul(piece.c_str(), nullptr, 16) & 0xFF);
    words += k_hex[b >> 4];
    words += k_hex[b & 15];
    words += ' ';
  }
  // Built apart from sig so that words the builder rejects add nothing to it. The chunks, flags
  // and gaps are then appended together, which lets several "signature" lines extend one entry.
  file_signature part;
  if (!file_signature_from_hex(words, true, part)) return;
  sig.m_chunks.insert(sig.m_chunks.end(), part.m_chunks.begin(), part.m_chunks.end());
  sig.m_chunk_flags.insert(sig.m_chunk_flags.end(), part.m_chunk_flags.begin(), part.m_chunk_flags.end());
  sig.m_gaps.insert(sig.m_gaps.end(), part.m_gaps.begin(), part.m_gaps.end());
}

// The whole file when it holds 1 byte to MAX_SIGNATURE_DB_SIZE.
bool read_capped(const std::string& path, byte_array& out) {
  out.clear();
  struct stat st;
  // Only regular files pass, so a directory or a device is turned away before any read.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || ulong64(st.st_size) > MAX_SIGNATURE_DB_SIZE) return false;
  return read_file_bytes(out, path, MAX_SIGNATURE_DB_SIZE);
}

bool parse_file(const std::string& path, bool keep_all, file_signature_list& list) {
  byte_array text;
  if (!read_capped(path, text)) {
    list.clear();
    return false;
  }
  // The cap of 0x10000000 bytes keeps the size within 32 bits.
  return parse_signature_db(text.data(), uint32(text.size()), keep_all, list);
}

}  // namespace

bool parse_signature_db(const byte* text, uint32 len, bool keep_all, file_signature_list& list) {
  list.clear();
  if (!text || len == 0 || len > MAX_SIGNATURE_DB_SIZE) return false;
  std::vector<std::string> lines;
  if (split_text_lines(reinterpret_cast<const char*>(text), int(len), lines) <= 0) return false;
  // One entry is carried from line to line, so "signature" and "ep_only" may come in either order.
  file_signature entry;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = line;
      remove_char(name, '[');
      remove_char(name, ']');
      trim_whitespace(name);
      entry.m_name = name;
      continue;
    }
    if (begins_with(line, "signature")) {
      const size_t eq = line.find('=');
      // Ends the parse but keeps the entries already stored, so the result can still be true.
      if (eq == std::string::npos) break;
      std::string value = line.substr(eq + 1);
      if (!trim_whitespace(value)) continue;
      add_signature_words(entry, value);
    } else if (begins_with(line, "ep_only")) {
      if (line.find('=') == std::string::npos) break;
      // The first "ep_only" line decides the kind until the entry is completed. The search covers
      // the whole line and is case-sensitive; a value with neither "true" nor "false" means the
      // start of the file.
      if (entry.m_kind == 0) {
        if (line.find("true") != std::string::npos)
          entry.m_kind = SIGNATURE_AT_ENTRY_POINT;
        else if (line.find("false") != std::string::npos)
          entry.m_kind = SIGNATURE_ANYWHERE;
        else
          entry.m_kind = SIGNATURE_AT_START;
      }
    }
    // Tested after each line that gets this far, so the entry is complete at whichever of the two
    // parts comes last. One that is not wanted is still reset, or its bytes would run into the
    // next signature.
    if (!entry.m_chunks.empty() && entry.m_kind != 0) {
      if (keep_all || entry.m_kind == SIGNATURE_AT_ENTRY_POINT) {
        entry.m_valid = true;
        list.push_back(entry);
      }
      entry.reset();
    }
  }
  return !list.empty();
}

bool load_signature_db(const char* path, file_signature_list& list) {
  if (!path) {
    list.clear();
    return false;
  }
  return parse_file(path, false, list);
}

bool load_signature_db_path(const std::string& path, file_signature_list& list, bool keep_all) {
  return parse_file(path, keep_all, list);
}

bool load_signature_dbs(file_signature_list& entry_point, file_signature_list& anywhere, file_signature_list& start,
                        const std::string& path, bool keep_all, bool append) {
  if (!append) {
    entry_point.clear();
    anywhere.clear();
    start.clear();
  }
  // Parsed into a local list first, so with append a failed load leaves the caller's three lists
  // as they were.
  file_signature_list all;
  if (!parse_file(path, keep_all, all)) return false;
  for (const file_signature& sig : all.items()) {
    if (sig.m_kind == SIGNATURE_AT_ENTRY_POINT)
      entry_point.push_back(sig);
    else if (sig.m_kind == SIGNATURE_ANYWHERE)
      anywhere.push_back(sig);
    else if (sig.m_kind == SIGNATURE_AT_START)
      start.push_back(sig);
  }
  return true;
}

// len is the buffer's capacity on entry and the byte count on success. It is only ever lowered, so
// the read stays within buf.
bool read_file_head(const char* path, byte* buf, uint32& len) {
  if (!path || !*path) return false;
  const int fd = uni::open_file_descriptor(path, O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat st;
  // The size comes from the open descriptor, so it describes the same file that is read even if
  // the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
  if (ok) {
    if (ulong64(st.st_size) < len) len = uint32(st.st_size);
    // A null buffer is accepted when nothing is to be read, so a caller can pass length 0 just to
    // check that the file opens and is not empty.
    if (len > 0 && !buf) ok = false;
  }
  if (ok) {
    ssize_t got;
    // A signal can interrupt the read before any data arrives; only that case is retried.
    do {
      got = ::pread(fd, buf, len, 0);
    } while (got < 0 && errno == EINTR);
    ok = got >= 0;
    len = ok ? uint32(got) : 0;
  }
  ::close(fd);
  return ok;
}

namespace {

// Names are printed with ',' as ';' so a comma-separated report keeps its columns.
std::string printable_name(const file_signature& sig) {
  std::string name = sig.m_name;
  replace_char(name, ',', ';', false);
  return name;
}

// has tells a name ending in a dot, whose extension is empty, from a path with no dot at all.
std::string extension_of(const std::string& path, bool& has) {
  const size_t dot = path.rfind('.');
  has = dot != std::string::npos;
  return has ? path.substr(dot + 1) : std::string();
}

// The packer matched over the whole file, when it fits in memory.
bool find_packer(const std::string& path, const file_signature_list& packers, std::string& name) {
  struct stat st;
  // A file above the cap is not searched at all, rather than searched in part.
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0 || ulong64(st.st_size) > MAX_SIGNATURE_DB_SIZE) return false;
  byte_array whole;
  if (!jxportdir::read_path_head(whole, path, MAX_SIGNATURE_DB_SIZE)) return false;
  uint32 offset = 0;
  int index = -1;
  // The index is checked against the list before at() uses it, so a match without a usable entry
  // counts as no match.
  if (!match_file_signature_list(whole.data(), uint32(whole.size()), packers, offset, index) || index < 0 ||
      size_t(index) >= packers.size())
    return false;
  name = printable_name(packers.at(size_t(index)));
  return true;
}

bool type_of(const byte* buf, uint32 got, const file_signature_list& types, std::string& name) {
  uint32 offset = 0;
  int index = -1;
  if (!match_file_signature_list(buf, got, types, offset, index) || index < 0 || size_t(index) >= types.size())
    return false;
  name = printable_name(types.at(size_t(index)));
  return true;
}

// Writes the fields, left-aligned at their widths (0: none), sep between them.
void print_columns(std::ostream& out, const std::vector<std::pair<std::string, int>>& columns, const std::string& sep) {
  // The stream belongs to the caller, and std::left and the fill character outlast this call, so
  // both are saved here and restored at the end.
  const std::ios_base::fmtflags flags = out.flags();
  const char fill = out.fill(' ');
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out << sep;
    // setw applies to the next output only, so it is repeated per field and the separator is not
    // padded. Widths are minimums: longer text pushes the later columns right.
    out << std::left << std::setw(columns[i].second) << columns[i].first;
  }
  out << std::setw(0) << '\n';
  out.flags(flags);
  out.fill(fill);
}

// keep is chosen so that the dots still fit: with 10 and 6, an eleven-character extension becomes
// nine characters.
std::string shortened(const std::string& text, size_t longest, size_t keep) {
  return text.size() > longest ? text.substr(0, keep) + "..." : text;
}

}  // namespace

bool print_file_identity(const char* path, byte* buf, uint32 size, const file_signature_list& types,
                         const file_signature_list& packers, std::ostream& out, const std::string& sep) {
  // A copy, because read_file_head lowers its argument to the bytes read while size is still
  // needed below.
  uint32 got = size;
  // Also rejects a null path before it is turned into a string.
  if (!read_file_head(path, buf, got)) return false;
  bool has_ext = false;
  const std::string ext = extension_of(path, has_ext);
  std::vector<std::pair<std::string, int>> columns;
  std::string packer;
  bool packed = false;
  // With no bytes to match, the extension takes the place of the type in the first column.
  if (size == 0) {
    if (has_ext) columns.emplace_back(ext, 30);
  } else {
    std::string type;
    if (!type_of(buf, got, types, type)) {
      columns.emplace_back("unk", 30);
    } else {
      columns.emplace_back(type, 15);
      // Looks for the letters anywhere in the type's printed name. The packer search reads the
      // whole file, so it is limited to these types and skipped for an empty list.
      if (!packers.empty() && (type.find("PE") != std::string::npos || type.find("MZ") != std::string::npos))
        packed = find_packer(path, packers, packer);
    }
  }
  columns.emplace_back(has_ext ? ext : " ", 10);
  columns.emplace_back(path, 45);
  if (packed) columns.emplace_back(packer, 0);
  print_columns(out, columns, sep);
  return true;
}

bool print_file_identity_ext(const char* path, byte* buf, uint32 size, const file_signature_list& types,
                             const file_signature_list& packers, std::ostream& out, const std::string& sep) {
  if (size == 0) return false;
  uint32 got = size;
  if (!read_file_head(path, buf, got)) return false;
  std::string type;
  // Unlike print_file_identity, which prints "unk", an unmatched file gets no line here.
  if (!type_of(buf, got, types, type)) return false;
  bool has_ext = false;
  const std::string ext = extension_of(path, has_ext);
  std::string packer;
  bool packed = false;
  if (!packers.empty() && (type.find("PE") != std::string::npos || type.find("MZ") != std::string::npos ||
                           type.find("ELF") != std::string::npos))
    packed = find_packer(path, packers, packer);
  std::vector<std::pair<std::string, int>> columns;
  columns.emplace_back(type, 15);
  columns.emplace_back(has_ext ? shortened(ext, 10, 6) : " ", 10);
  columns.emplace_back(packed ? shortened(packer, 30, 25) : " ", 30);
  columns.emplace_back(path, 0);
  print_columns(out, columns, sep);
  return true;
}
