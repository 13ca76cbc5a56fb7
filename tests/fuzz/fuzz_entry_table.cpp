// Fuzzes the entry-table loader: the input is the table file, whose record 0
// names a size that need not match what follows. Every record loaded must
// be found again under its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "report/record_store.h"
#include "util/dict_store.h"
#include "util/le_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  dict_store store(false);
  const bool loaded = load_entry_table(store, in);
  if (size < ENTRY_TABLE_RECORD) {
    if (loaded) std::abort();
    return 0;
  }
  if (!loaded) std::abort();
  const ulong64 count = le32_at(data + ENTRY_TABLE_HASH_LAST) / ENTRY_TABLE_RECORD;
  const ulong64 present = size / ENTRY_TABLE_RECORD;
  const ulong64 loaded_count = count < present ? count : present;
  std::vector<int> hits;
  for (ulong64 i = 0; i < loaded_count; ++i) {
    const byte* r = data + i * ENTRY_TABLE_RECORD;
    if (!store.lookup_u64_in(le64_at(r + ENTRY_TABLE_HASH_FIRST), 1, hits)) std::abort();
  }
  return 0;
}
