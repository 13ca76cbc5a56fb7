// Attribute data export: the compression-unit pump, the raw piece loop and
// the stream, standard-output, progress, callback and range front ends.
#include "ntfs/attribute_export.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/streams.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_read.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/stream_mapping.h"
#include "ntfs/work_pool.h"
#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/console_status.h"
#include "util/digests.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"

namespace {

// Clusters of a compression unit, and of a raw export's piece.
const uint32 UNIT_CLUSTERS = 16;
// Exponent of the compression unit the pump decodes (16 clusters).
const uint32 UNIT_EXPONENT = 4;
// Index blocks whose sector tails raw $INDEX_ALLOCATION pieces get back.
const uint32 INDEX_BLOCK = 4096;
const uint32 ATTR_TYPE_INDEX_ALLOCATION = 0xA0;
// Attribute flags of the header.
const uint32 ATTR_FLAG_COMPRESSED = 0x0001;
const uint32 ATTR_FLAG_ENCRYPTED = 0x4000;

const uint32 EXPORT_SINKS =
    EXPORT_SINK_OSTREAM | EXPORT_SINK_FILEIO | EXPORT_SINK_BYTE_ARRAY | EXPORT_SINK_CALLBACK | EXPORT_SINK_STDOUT;
const uint32 EXPORT_DIGESTS = EXPORT_DIGEST_MD5 | EXPORT_DIGEST_SHA1 | EXPORT_DIGEST_SHA256;
// Digest updates take 32-bit (SHA-256: signed) lengths.
const ulong64 DIGEST_PIECE = 0x40000000;

// Where one export's bytes go: the digests named by flags, then one sink.
struct export_target {
  CNtfs* volume = nullptr;
  void* sink = nullptr;
  void* context = nullptr;
  md5_ctx* md5 = nullptr;
  sha1_ctx* sha1 = nullptr;
  sha256_ctx* sha256 = nullptr;
  uint32 flags = 0;
};

void feed_digests(const export_target& t, const byte* p, ulong64 n) {
  while (n > 0) {
    const uint32 piece = uint32(std::min(n, DIGEST_PIECE));
    if ((t.flags & EXPORT_DIGEST_MD5) && t.md5) md5_update(t.md5, p, piece);
    if ((t.flags & EXPORT_DIGEST_SHA1) && t.sha1) sha1_update(t.sha1, p, piece);
    if ((t.flags & EXPORT_DIGEST_SHA256) && t.sha256) sha256_update(t.sha256, p, int32(piece));
    p += piece;
    n -= piece;
  }
}

// Hands n bytes (attribute offset offset) to the digests and the first sink
// the flags name; false when the sink refuses them.
bool deliver(const export_target& t, const byte* p, ulong64 n, ulong64 offset) {
  if (n == 0) return true;
  feed_digests(t, p, n);
  if (t.flags & EXPORT_SINK_CALLBACK) {
    reinterpret_cast<export_callback>(t.sink)(t.volume, t.context, p, n, offset);
    return true;
  }
  if (t.flags & EXPORT_SINK_STDOUT) return static_cast<uni::stdout_stream*>(t.sink)->write(p, n);
  if (t.flags & EXPORT_SINK_OSTREAM) {
    std::ostream& out = *static_cast<std::ostream*>(t.sink);
    out.write(reinterpret_cast<const char*>(p), std::streamsize(n));
    return bool(out);
  }
  if (t.flags & EXPORT_SINK_FILEIO) {
    uni::fileio* file = static_cast<uni::fileio*>(t.sink);
    for (ulong64 done = 0; done < n;) {
      const uint32 piece = uint32(std::min(n - done, DIGEST_PIECE));
      if (!file->append(p + done, piece)) return false;
      done += piece;
    }
    return true;
  }
  if (t.flags & EXPORT_SINK_BYTE_ARRAY) {
    byte_array* bytes = static_cast<byte_array*>(t.sink);
    try {
      bytes->insert(bytes->end(), p, p + n);
    } catch (...) {
      return false;
    }
  }
  return true;
}

// The numbers of a non-resident attribute's header kept in attrib_info.
struct nonresident_sizes {
  ulong64 allocated, data, initialized, compressed;
  uint32 exponent;
};

nonresident_sizes sizes_of(const attrib_info& attr) {
  return {attr.value_u64(AI_NR_ALLOCATED), attr.value_u64(AI_NR_DATA_SIZE), attr.value_u64(AI_NR_INITIALIZED),
          attr.value_u64(AI_NR_COMPRESSED), attr.m_value[AI_NR_UNIT_EXPONENT]};
}

// What one export asks for.
struct export_request {
  bool use_allocated = false;
  bool sort_runs = false;
  bool include_slack = false;
  ulong64 start = 0;                // attribute offset of the first byte
  uint32 piece = 0;                 // raw piece length; 0: one unit
  bool fixups_always = false;       // index fix-ups even with the allocated size
  bool progress = false;            // a status line per raw piece
  ulong64* counter = nullptr;       // raised by the bytes delivered
  cmd_params* log = nullptr;        // "err: " and "info: " lines
  bool callback_compressed = true;  // compressed data may go to the sink given
};

// The data of attr from request.start to its end (and the slack after it
// when asked) into target. False when nothing is to be delivered or any of
// it could not be.
bool export_data(CNtfs& volume, attrib_info& attr, const export_request& request, const export_target& target) {
  if (!attr.m_non_resident) {
    // The value area of these kinds holds their fields, not the length:
    // the value is the copy.
    const bool typed = attr.m_type == ATTR_STANDARD_INFORMATION || attr.m_type == ATTR_FILE_NAME ||
                       attr.m_type == ATTR_OBJECT_ID || attr.m_type == ATTR_VOLUME_INFORMATION;
    const ulong64 length = typed ? attr.m_resident_value.size() : le32_at(attr.m_value + AI_RESIDENT_LENGTH);
    if (length > attr.m_resident_value.size() || (typed && length == 0)) {
      if (request.log) debug_printf(request.log, "err: no data\n");
      return false;
    }
    if (request.log) debug_printf(request.log, "info: data size 0x%llx\n", (unsigned long long)length);
    // An empty value is exported whole: no byte.
    if (!deliver(target, attr.m_resident_value.data(), length, 0)) return false;
    if (request.counter) *request.counter += length;
    return true;
  }
  const nonresident_sizes sz = sizes_of(attr);
  const ulong64 size = request.use_allocated ? sz.allocated : std::max(sz.data, sz.initialized);
  // A stream of no byte maps no cluster: exported whole as nothing.
  if (size == 0 && request.start == 0) {
    if (request.log) debug_printf(request.log, "info: data size 0x0\n");
    return true;
  }
  if (attr.m_runs.empty()) {
    if (request.log) debug_printf(request.log, "err: no data\n");
    return false;
  }
  if (volume.m_cluster_size <= 0) return false;
  const uint32 cs = uint32(volume.m_cluster_size);
  if (request.log) debug_printf(request.log, "info: data size 0x%llx\n", (unsigned long long)size);
  const bool compressed = (attr.m_flags & ATTR_FLAG_COMPRESSED) && !(attr.m_flags & ATTR_FLAG_ENCRYPTED) &&
                          sz.exponent != 0 && !request.use_allocated && sz.compressed != 0;
  // Sizes beyond what the runs map, or runs beyond the clusters of a file:
  // a corrupt stream, of which nothing is delivered.
  stream_mapping mapping;
  mapping.data_size = sz.data;
  mapping.initialized = sz.initialized;
  mapping.set_runs(attr.m_runs, cs);
  const ulong64 covered = mapping.mapped;
  if (!stream_sizes_mapped(mapping, request.log, attr.m_file_ref & 0xFFFFFFFFFFFFull, attr.m_type, attr.m_name))
    return false;
  const ulong64 n = std::min(covered, size);

  if (compressed) {
    if (!request.callback_compressed || covered == 0 || request.start >= n) return false;
    if (sz.exponent != UNIT_EXPONENT) {
      if (request.log) debug_printf(request.log, "err: compression unit of 2^%u clusters\n", sz.exponent);
      return false;
    }
    if (!volume.export_compressed_data(target.sink, target.context, target.md5, target.sha1, target.sha256, attr.m_runs,
                                       request.start, n - request.start, sz.allocated, target.flags, sz.initialized))
      return false;
    if (request.counter) *request.counter += n - request.start;
    if (request.progress) clear_console_line();
    return true;
  }

  // Sorted runs: the allocated clusters back to back, sparse ones dropped.
  std::vector<cluster_run> sorted;
  const std::vector<cluster_run>* table = &attr.m_runs;
  ulong64 end = n, mapped = covered;
  if (request.sort_runs) {
    sorted = attr.m_runs;
    if (!sort_run_table_by_vcn(sorted)) return false;
    table = &sorted;
    mapped = run_list_total_bytes(sorted, cs, false);
    end = std::min(mapped, size);
  }
  if (request.include_slack && sz.allocated > size) end = std::min(mapped, sz.allocated);
  if (request.start >= end) return false;

  const ulong64 unit = ulong64(UNIT_CLUSTERS) * cs;
  const ulong64 piece = request.piece ? request.piece : unit;
  byte_array buffer(size_t(std::min(piece, end - request.start)));
  if (buffer.empty()) return false;
  const bool fixups = attr.m_type == ATTR_TYPE_INDEX_ALLOCATION && (request.fixups_always || !request.use_allocated);
  // Offsets are VCN-true only without sorting; the allocated size is as stored.
  const bool zero_tail = !request.use_allocated && !request.sort_runs;
  int32 number = 0;
  for (ulong64 offset = request.start; offset < end;) {
    const uint32 want = uint32(std::min<ulong64>(buffer.size(), end - offset));
    uint32 got = want;
    ulong64 flags = 0;
    if (!volume.read_data_at_offset(*table, offset, buffer.data(), got, flags) || got != want) return false;
    if (zero_tail && offset < size)
      zero_past_initialized(buffer.data(), std::min<ulong64>(want, size - offset), offset, sz.initialized);
    if (fixups) restore_index_blocks(buffer.data(), want, offset);
    if (!deliver(target, buffer.data(), want, offset)) return false;
    if (request.counter) *request.counter += want;
    if (request.progress)
      print_status("chunk: %4d [%llx : %llx]", ++number, (unsigned long long)offset, (unsigned long long)size);
    offset += want;
  }
  if (request.progress) clear_console_line();
  return true;
}

// Units a stream must span for its units to be decoded on a pool's threads,
// and the most a batch holds (of bytes too).
const ulong64 PARALLEL_UNITS = 4;
const ulong64 BATCH_UNITS = 32;
const ulong64 BATCH_BYTES = ulong64(4) << 20;

// One compression unit of a batch: read on the caller's thread, decoded on
// any.
struct unit_slot {
  ulong64 unit_start = 0;
  uint32 want = 0;  // bytes the unit gives
  compression_unit_kind kind = compression_unit_kind::zeros;
  byte_array raw;  // the unit as stored (zeros: the unit itself)
  uint32 got = 0;
  ulong64 read_flags = 0;
  byte_array decoded;
  bool ok = false;

  // False when the unit's kind cannot be told or its clusters not read.
  bool read(CNtfs& volume, const std::vector<cluster_run>& runs, ulong64 at, uint32 length, uint32 unit) {
    unit_start = at;
    want = length;
    ok = false;
    const uint32 cs = uint32(volume.m_cluster_size);
    if (!compression_unit_kind_of(runs, at / cs, UNIT_CLUSTERS, cs, length, kind)) return false;
    if (raw.size() < unit) raw.resize(unit);
    read_flags = 0;
    if (kind == compression_unit_kind::zeros) {
      std::fill(raw.begin(), raw.begin() + want, 0);
      ok = true;
      return true;
    }
    got = kind == compression_unit_kind::stored ? want : unit;
    if (!volume.read_data_at_offset(runs, at, raw.data(), got, read_flags)) return false;
    if (kind == compression_unit_kind::stored) return ok = got == want;
    return got != 0;
  }

  // Decodes a compressed unit; what the chunks do not produce is zeros.
  void decode() {
    if (kind != compression_unit_kind::compressed) return;
    decoded.clear();
    uint32 written = 0;
    const ulong64 unit_flags = read_flags | LZNT1_READ_SPARSE | LZNT1_SINK_BYTE_ARRAY;
    try {
      ok = lznt1_decode_unit(&decoded, written, raw.data(), got, want, unit_flags);
      if (ok) decoded.resize(want, 0);
    } catch (...) {
      ok = false;
    }
  }

  byte* data() { return kind == compression_unit_kind::compressed ? decoded.data() : raw.data(); }
};

// The units of one batch, read from first on until the batch is full, the
// data ends or a unit cannot be read (stopped).
struct unit_batch {
  std::vector<unit_slot> slots;
  size_t size = 0;  // the slots this export uses (the rest are kept for later)
  ulong64 first = 0;
  size_t filled = 0;
  bool stopped = false;
  const std::function<void(size_t)> decode = [this](size_t i) { slots[i].decode(); };

  unit_batch() = default;
  unit_batch(const unit_batch&) = delete;
  unit_batch& operator=(const unit_batch&) = delete;

  bool all_ok() const {
    for (size_t i = 0; i < filled; ++i)
      if (!slots[i].ok) return false;
    return true;
  }

  // The batch after previous (none when previous stopped or reached the end).
  void read_after(CNtfs& volume, const std::vector<cluster_run>& runs, const unit_batch& previous, ulong64 end,
                  ulong64 unit) {
    const ulong64 from = previous.first + previous.filled * unit;
    if (previous.stopped || previous.filled == 0 || from >= end) {
      first = from;
      filled = 0;
      stopped = false;
      return;
    }
    read(volume, runs, from, end, unit);
  }

  void read(CNtfs& volume, const std::vector<cluster_run>& runs, ulong64 from, ulong64 end, ulong64 unit) {
    first = from;
    filled = 0;
    stopped = false;
    for (; filled < size; ++filled) {
      const ulong64 at = from + filled * unit;
      if (at >= end) break;
      if (!slots[filled].read(volume, runs, at, uint32(std::min(unit, end - at)), uint32(unit))) {
        stopped = true;
        break;
      }
    }
  }
};

// The two batches of the pump, kept on each thread from export to export so
// that their unit buffers are allocated and zero-filled once, not for every
// file. An export started while they are in use (from a sink) has its own.
struct pump_batches {
  unit_batch batches[2];
  bool busy = false;
};

// Marks kept batches in use for the life of one export.
class pump_lease {
 public:
  pump_lease() {
    static thread_local pump_batches kept;
    if (kept.busy) {
      m_own.reset(new (std::nothrow) pump_batches);
      m_batches = m_own.get();
    } else {
      m_batches = &kept;
    }
    if (m_batches) m_batches->busy = true;
  }
  ~pump_lease() {
    if (m_batches) m_batches->busy = false;
  }
  pump_lease(const pump_lease&) = delete;
  pump_lease& operator=(const pump_lease&) = delete;

  // Null when no batches could be had.
  unit_batch* batches() const { return m_batches ? m_batches->batches : nullptr; }

 private:
  std::unique_ptr<pump_batches> m_own;
  pump_batches* m_batches = nullptr;
};

// md5_hex of a finished (or, after a failure, zeroed) digest.
void finish_md5(md5_ctx& ctx, bool ok, std::string& md5_hex) {
  byte digest[16] = {};
  md5_final(digest, &ctx);
  if (!ok) std::fill(digest, digest + sizeof digest, 0);
  bytes_to_hex(md5_hex, digest, sizeof digest, false);
}

}  // namespace

void restore_index_blocks(byte* piece, ulong64 length, ulong64 offset) {
  if (!piece) return;
  ulong64 at = (INDEX_BLOCK - offset % INDEX_BLOCK) % INDEX_BLOCK;
  for (; at + INDEX_BLOCK <= length; at += INDEX_BLOCK) restore_sector_tails(piece + at, INDEX_BLOCK);
}

bool CNtfs::export_compressed_data(void* sink, void* context, md5_ctx* md5, sha1_ctx* sha1, sha256_ctx* sha256,
                                   const std::vector<cluster_run>& runs, ulong64 start, ulong64 size, ulong64 allocated,
                                   uint32 flags, ulong64 initialized) {
  (void)allocated;  // the run table tells how much of each unit is stored
  if (!sink || !(flags & (EXPORT_SINKS | EXPORT_DIGESTS))) return false;
  if (size == 0 || m_cluster_size <= 0 || start > ~0ull - size) return false;
  const uint32 cs = uint32(m_cluster_size);
  const ulong64 unit = ulong64(UNIT_CLUSTERS) * cs;
  const ulong64 end = start + size;
  const ulong64 first = start - start % unit;
  // Units are read in turn on this thread, a batch at a time. The
  // compressed units of a batch are decoded (each decodes alone) on the
  // pool's threads, for a stream of many units, while the next batch is
  // read, and handed over in order. A unit that cannot be read or decoded
  // ends the export after the units before it were handed over, as when
  // they go one by one.
  const ulong64 units = (end - first + unit - 1) / unit;
  const size_t batch = size_t(std::max<ulong64>(1, std::min<ulong64>(BATCH_UNITS, BATCH_BYTES / unit)));
  pump_lease lease;
  unit_batch* batches = lease.batches();
  if (!batches) return false;
  try {
    for (unit_batch* b = batches; b != batches + 2; ++b) {
      b->size = size_t(std::min<ulong64>(batch, units));
      if (b->slots.size() < b->size) b->slots.resize(b->size);
    }
  } catch (...) {
    return false;
  }
  work_pool pool(units >= PARALLEL_UNITS ? work_pool::threads_for_machine() : 0);
  export_target target;
  target.volume = this;
  target.sink = sink;
  target.context = context;
  target.md5 = md5;
  target.sha1 = sha1;
  target.sha256 = sha256;
  target.flags = flags;
  // Units are decoded whole from their first byte; a start inside a unit
  // skips its first bytes.
  // While a batch is handed over, the next one is being decoded.
  unit_batch* current = &batches[0];
  unit_batch* next = &batches[1];
  current->read(*this, runs, first, end, unit);
  pool.start(current->filled, current->decode);
  next->read_after(*this, runs, *current, end, unit);
  for (;;) {
    pool.wait();
    if (next->filled) pool.start(next->filled, next->decode);
    for (size_t i = 0; i < current->filled; ++i) {
      unit_slot& s = current->slots[i];
      if (!s.ok) break;
      byte* data = s.data();
      zero_past_initialized(data, s.want, s.unit_start, initialized);
      const ulong64 skip = s.unit_start < start ? start - s.unit_start : 0;
      if (!deliver(target, data + skip, s.want - skip, s.unit_start + skip)) {
        s.ok = false;
        break;
      }
    }
    const bool failed = current->stopped || !current->all_ok();
    if (failed || next->filled == 0) {
      // The batch being decoded is waited for before its slots go away.
      if (next->filled) pool.wait();
      return !failed && !next->stopped;
    }
    current->read_after(*this, runs, *next, end, unit);
    std::swap(current, next);
  }
}

bool CNtfs::export_attribute(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated,
                             bool sort_runs, bool include_slack, bool want_md5, std::string& md5_hex,
                             cmd_params& opts) {
  out.clear();
  scratch.clear();
  opts.m_bytes_exported = 0;
  md5_hex.clear();
  md5_ctx ctx;
  if (want_md5) md5_init(&ctx);
  export_target target;
  target.volume = this;
  target.sink = &out;
  target.md5 = &ctx;
  target.flags = EXPORT_SINK_OSTREAM | (want_md5 ? uint32(EXPORT_DIGEST_MD5) : 0u);
  export_request request;
  request.use_allocated = use_allocated;
  request.sort_runs = sort_runs;
  request.include_slack = include_slack;
  request.counter = &opts.m_bytes_exported;
  request.log = &opts;
  const bool ok = export_data(*this, attr, request, target) && out.flush();
  if (want_md5) finish_md5(ctx, ok, md5_hex);
  return ok;
}

bool CNtfs::export_attribute_ex(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated,
                                bool sort_runs, bool want_md5, std::string& md5_hex, cmd_params& opts) {
  return export_attribute(attr, out, scratch, use_allocated, sort_runs, false, want_md5, md5_hex, opts);
}

bool CNtfs::export_attribute_quiet(attrib_info& attr, std::ostream& out, std::ostream& scratch, bool use_allocated,
                                   bool sort_runs, cmd_params& opts) {
  std::string unused;
  return export_attribute_ex(attr, out, scratch, use_allocated, sort_runs, false, unused, opts);
}

bool export_attribute_to_stdout(CNtfs* volume, attrib_info& attr, bool use_allocated, bool sort_runs,
                                cmd_params& opts) {
  opts.m_bytes_exported = 0;
  if (!volume) return false;
  uni::stdout_stream out;
  if (!out.is_open()) return false;
  export_target target;
  target.volume = volume;
  target.sink = &out;
  target.flags = EXPORT_SINK_STDOUT;
  export_request request;
  request.use_allocated = use_allocated;
  request.sort_runs = sort_runs;
  request.counter = &opts.m_bytes_exported;
  return export_data(*volume, attr, request, target);
}

bool export_attribute_with_progress(std::ostream& out, CNtfs* volume, attrib_info& attr, bool use_allocated,
                                    bool sort_runs, bool show_progress, cmd_params& opts) {
  if (!volume || !out) return false;
  opts.m_bytes_exported = 0;
  export_target target;
  target.volume = volume;
  target.sink = &out;
  target.flags = EXPORT_SINK_OSTREAM;
  export_request request;
  request.use_allocated = use_allocated;
  request.sort_runs = sort_runs;
  request.progress = show_progress;
  request.counter = &opts.m_bytes_exported;
  return export_data(*volume, attr, request, target) && out.flush();
}

bool export_attribute_to_callback_ex(CNtfs* volume, attrib_info& attr, std::ostream& out, std::ostream& scratch,
                                     export_callback callback, void* context, bool use_allocated, bool want_md5,
                                     std::string& md5_hex) {
  md5_hex.clear();
  scratch.clear();
  if (!volume) return false;
  md5_ctx ctx;
  if (want_md5) md5_init(&ctx);
  export_target target;
  target.volume = volume;
  target.context = context;
  target.md5 = &ctx;
  if (callback) {
    target.sink = reinterpret_cast<void*>(callback);
    target.flags = EXPORT_SINK_CALLBACK;
  } else {
    target.sink = &out;
    target.flags = EXPORT_SINK_OSTREAM;
  }
  if (want_md5) target.flags |= EXPORT_DIGEST_MD5;
  export_request request;
  request.use_allocated = use_allocated;
  request.callback_compressed = callback != nullptr;
  const bool ok = export_data(*volume, attr, request, target) && (callback || out.flush());
  if (want_md5) finish_md5(ctx, ok, md5_hex);
  return ok;
}

bool export_attribute_to_callback(CNtfs* volume, attrib_info& attr, export_callback callback, void* context,
                                  bool use_allocated) {
  std::ostringstream out, scratch;
  std::string unused;
  return export_attribute_to_callback_ex(volume, attr, out, scratch, callback, context, use_allocated, false, unused);
}

bool export_attribute_range(export_callback callback, void* context, CNtfs* volume, attrib_info& attr, int32 piece_len,
                            ulong64 start) {
  if (!callback || !context || !volume || piece_len <= 0) return false;
  export_target target;
  target.volume = volume;
  target.sink = reinterpret_cast<void*>(callback);
  target.context = context;
  target.flags = EXPORT_SINK_CALLBACK;
  export_request request;
  request.start = attr.m_non_resident ? start : 0;
  request.piece = uint32(piece_len);
  request.fixups_always = true;
  return export_data(*volume, attr, request, target);
}
