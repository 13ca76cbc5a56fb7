/*
 * Runs filters picked by a numeric id, whether the function is linked in or looked up in a shared
 * library, and holds the file-signature tests behind the built-in ones. An entry is built
 * unloaded, load() makes its function callable, and invoke() answers false until then. An open
 * library handle belongs to one entry: copies start without it, and unload() or the destructor
 * closes it. match_signature takes the id and pattern from its entry and hands the data to tests
 * that check the length before they read a byte.
 */
#include "walk/filter_entry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fileio/read_open.h"
#include "util/le_bytes.h"

filter_entry::filter_entry(filter_callback callback, int32 id) {
  reset();
  m_callback = callback;
  m_id = id;
}

filter_entry::filter_entry(const std::string& library_path, const std::string& symbol_name, int32 id) {
  reset();
  m_library_path = library_path;
  m_symbol_name = symbol_name;
  m_id = id;
}

// A copy never shares a library handle: the copy of a plug-in entry is
// unloaded and must be loaded again; a built-in function travels along.
filter_entry::filter_entry(const filter_entry& other) { *this = other; }

filter_entry& filter_entry::operator=(const filter_entry& other) {
  // Assigning a plug-in entry to itself would otherwise unload it and drop its function before
  // anything is copied.
  if (this == &other) return *this;
  unload();
  m_library_path = other.m_library_path;
  m_symbol_name = other.m_symbol_name;
  m_id = other.m_id;
  m_sample_offset = other.m_sample_offset;
  m_sample_length = other.m_sample_length;
  m_match_text = other.m_match_text;
  m_match_label = other.m_match_label;
  m_pattern = other.m_pattern;
  const bool from_library = other.m_library_handle != nullptr;
  m_callback = from_library ? nullptr : other.m_callback;
  m_loaded = from_library ? false : other.m_loaded;
  m_library_handle = nullptr;
  return *this;
}

// The handle is forgotten here, not closed, so an entry that holds a library has to go through
// unload() first. The constructors start with this call so that their own values are set last.
void filter_entry::reset() {
  m_library_path.clear();
  m_symbol_name.clear();
  m_sample_offset = 0;
  m_sample_length = 4096;
  m_match_text.clear();
  m_match_label.clear();
  m_pattern.clear();
  m_callback = nullptr;
  m_loaded = false;
  m_library_handle = nullptr;
}

void filter_entry::unload() {
  if (m_library_handle) dlclose(m_library_handle);
  m_library_handle = nullptr;
  // A function from a library must not be called once the library is closed, so it goes with the
  // handle. An entry without a library path keeps its built-in function, and a later load() takes
  // it again.
  if (!m_library_path.empty()) {
    m_callback = nullptr;
    m_loaded = false;
  }
}

filter_entry::~filter_entry() { unload(); }

bool filter_entry::load() {
  if (m_id < 1 || m_id > FILTER_ID_PLUGIN_LAST) return m_loaded;
  // A function already present is kept, so calling load() again on a loaded plug-in does not open
  // its library a second time.
  if (m_callback)
    m_loaded = true;
  else
    m_loaded = load_filter_library(*this, *this, m_symbol_name);
  return m_loaded;
}

bool filter_entry::invoke(const void* data, int32 length) {
  if (!m_callback || !m_loaded) return false;
  // Only the low byte decides: an answer of 0x100 is no match, 0x101 is one.
  return (m_callback(this, data, length) & 0xFF) != 0;
}

bool load_filter_library(filter_entry& target, const filter_entry& source, const std::string& symbol) {
  // Filter entries come from option lists and scripts, which travel with
  // images: only a library the examiner (or root) owns and nobody else can
  // change is opened. The checks are made on an open descriptor and that
  // very file is loaded through it.
  const std::string path = source.m_library_path;
  if (path.empty() || path[0] != '/') return false;
  const int fd = open_to_read(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool sound = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::getuid()) &&
                     (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  void* handle = nullptr;
  if (sound) handle = load_library_through(fd, RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (!handle) return false;
  // The old library is given up only after the new one has opened, so a refused file leaves target
  // as it was. load() passes the same entry as target and source; unload() keeps the path and
  // symbol name, so that works.
  target.unload();
  target.m_library_handle = handle;
  if (symbol.empty()) return true;
  target.m_callback = reinterpret_cast<filter_callback>(dlsym(handle, symbol.c_str()));
  // Without the symbol the answer is false, but target still holds the handle until its next
  // unload().
  return target.m_callback != nullptr;
}

// ---- signature tests --------------------------------------------------------

namespace {

enum : uint32 {
  MZ_MAGIC = 0x5A4D,
  MZ_RELOC_COUNT = 6,
  MZ_RELOC_TABLE = 24,
  MZ_LFANEW = 60,
  MZ_HEADER_SIZE = 64,
  PE_HEADERS_SIZE = 248,
  PE_OPTIONAL_MAGIC = 24,
  PE32_MAGIC = 0x10B,
  PE64_MAGIC = 0x20B,
  SHORT_SIGNATURE_SIZE = 16,
};

bool starts_with(const byte* p, int32 length, const void* magic, size_t n) {
  // Sixteen bytes are required whatever the length of the magic, which keeps the comparison inside
  // the data for magics up to that size. Ten bytes that begin with "regf" are therefore no match.
  return p && length >= int32(SHORT_SIGNATURE_SIZE) && std::memcmp(p, magic, n) == 0;
}

// The PE header's offset when p holds an MZ header followed by a PE header
// wholly inside the data.
bool pe_header_at(const byte* p, int32 length, ulong64& e) {
  bool is_16bit = false;
  if (!sig_is_mz(is_16bit, p, length)) return false;
  e = le32_at(p + MZ_LFANEW);
  // The sum is made in 64 bits, so a huge offset cannot wrap around. With an offset of 128 the
  // data must hold at least 376 bytes. A negative length never gets here, because sig_is_mz asks
  // for 64 bytes.
  if (e + PE_HEADERS_SIZE > ulong64(length)) return false;
  static const byte pe_magic[4] = {'P', 'E', 0, 0};
  return std::memcmp(p + e, pe_magic, sizeof pe_magic) == 0;
}

bool find_pattern(const byte* p, int32 length, const byte_array& pattern) {
  // An empty pattern has to be refused, since std::search finds it at the start of whatever it is
  // given.
  if (pattern.empty() || !p || length <= 0 || size_t(length) < pattern.size()) return false;
  return std::search(p, p + length, pattern.begin(), pattern.end()) != p + length;
}

}  // namespace

bool sig_is_mz(bool& is_16bit, const byte* p, int32 length) {
  is_16bit = false;
  if (!p || length < int32(MZ_HEADER_SIZE) || le16_at(p) != MZ_MAGIC) return false;
  const uint32 relocations = le16_at(p + MZ_RELOC_COUNT);
  const uint32 table = le16_at(p + MZ_RELOC_TABLE);
  // The 16-bit mark needs relocations and a table that starts inside the first 64 bytes: 3
  // relocations with a table at 28 set it, a table at 64 does not.
  is_16bit = relocations != 0 && table >= 1 && table < MZ_HEADER_SIZE;
  return true;
}

bool sig_is_mz16(const byte* p, int32 length) {
  bool is_16bit = false;
  return sig_is_mz(is_16bit, p, length) && is_16bit;
}

bool sig_is_pe(const byte* p, int32 length) {
  ulong64 e = 0;
  return pe_header_at(p, length, e);
}

bool sig_is_pe32(const byte* p, int32 length) {
  ulong64 e = 0;
  // The two bytes read at offset 24 lie within the 248 bytes that pe_header_at has already
  // checked.
  return pe_header_at(p, length, e) && le16_at(p + e + PE_OPTIONAL_MAGIC) == PE32_MAGIC;
}

bool sig_is_pe64(const byte* p, int32 length) {
  ulong64 e = 0;
  return pe_header_at(p, length, e) && le16_at(p + e + PE_OPTIONAL_MAGIC) == PE64_MAGIC;
}

bool sig_is_regf(const byte* p, int32 length) { return starts_with(p, length, "regf", 4); }

bool sig_is_evt(const byte* p, int32 length) {
  static const byte record[8] = {0x30, 0, 0, 0, 'L', 'f', 'L', 'e'};
  return starts_with(p, length, record, sizeof record) || starts_with(p, length, "ElfFile", 7);
}

bool sig_is_lnk(const byte* p, int32 length) {
  static const byte header[16] = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0};
  return starts_with(p, length, header, sizeof header);
}

bool sig_is_sqlite(const byte* p, int32 length) { return starts_with(p, length, "SQLite", 6); }

int32 match_signature(filter_entry* entry, const void* data, int32 length) {
  if (!entry || !data || length == 0) return 0;
  const byte* p = static_cast<const byte*>(data);
  bool is_16bit = false;
  switch (entry->m_id) {
    case FILTER_ID_SIG_MZ:
      return sig_is_mz(is_16bit, p, length);
    case FILTER_ID_SIG_MZ16:
      return sig_is_mz16(p, length);
    case FILTER_ID_SIG_PE32:
      return sig_is_pe32(p, length);
    case FILTER_ID_SIG_PE64:
      return sig_is_pe64(p, length);
    case FILTER_ID_SIG_PE:
      return sig_is_pe(p, length);
    case FILTER_ID_SIG_HIVE:
      return sig_is_regf(p, length);
    case FILTER_ID_SIG_EVT:
      return sig_is_evt(p, length);
    case FILTER_ID_SIG_SQLITE:
      return sig_is_sqlite(p, length);
    case FILTER_ID_SIG_LNK:
      return sig_is_lnk(p, length);
    case FILTER_ID_PATTERN:
      return find_pattern(p, length, entry->m_pattern);
    default:
      return 0;
  }
}
