// CNtfs: reads of attribute data through run lists and cluster run tables.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"

namespace {

// Clusters read by one call: large enough to stream, small enough to bound
// the bounce buffer.
const uint32 READ_CHUNK_BYTES = 1024 * 1024;

// Rounded down so that a chunk stays within READ_CHUNK_BYTES: 4096-byte clusters give 256. A
// cluster larger than the limit still gives 1, because the loops stepping by this value would
// otherwise never advance. cluster_size must not be zero; both callers reject m_cluster_size <= 0
// first.
uint32 chunk_clusters(uint32 cluster_size) {
  const uint32 n = READ_CHUNK_BYTES / cluster_size;
  return n ? n : 1;
}

// The attribute of type from cursor (tested first) when it is set, else from
// the record's first attribute; cursor is left on it.
bool locate_attribute(const byte* record, uint32 type, const byte*& cursor, uint32 bound, attribute_view& view) {
  if (!record) return false;
  // The search moves a copy, so a failed lookup leaves the caller's cursor where it was.
  const byte* at = cursor;
  const bool found = at ? find_attribute_from(record, at, type, bound) : find_attribute(record, type, at, bound);
  if (!found) return false;
  attribute_iter it(record, bound, at);
  if (!it.valid()) return false;
  view = it.view();
  cursor = at;
  return true;
}

// The resident bytes a run stands for (the stored copy, cut to its length).
byte_span resident_span(const data_run& r) {
  byte_span all(r.resident_bytes);
  byte_span out;
  // The stated length is limited to the bytes held: a run claiming 100 bytes with 60 stored yields
  // 60.
  if (!all.sub(0, std::min<ulong64>(r.resident_length, all.size()), out)) return byte_span();
  return out;
}

}  // namespace

// Packs the stored clusters back to back. Sparse runs add neither zeros nor length, and clustered
// data comes out in whole clusters, not cut to the attribute's data size. length is the capacity
// on entry and the bytes copied on success; on failure it keeps its value, though destination may
// be partly written.
bool CNtfs::read_attribute_data(const data_run_list& runs, byte* destination, uint32& length) {
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0) return false;
  if (runs.empty() || !destination || length == 0) return false;
  const uint32 capacity = length;
  // The first run decides how the whole list is read; resident runs further down a clustered list
  // are skipped.
  if (runs.front().resident) {
    ulong64 filled = 0;
    for (const data_run& r : runs) {
      const byte_span value = resident_span(r);
      if (value.empty()) continue;
      // filled never exceeds capacity, so the subtraction cannot wrap.
      if (value.size() > capacity - filled) return false;
      std::memcpy(destination + filled, value.data(), value.size());
      filled += value.size();
    }
    length = uint32(filled);
    return true;
  }
  const uint32 cs = uint32(m_cluster_size);
  // A first pass sums the sizes in 64 bits and refuses missing runs, so a list that cannot be
  // delivered in full fails before any disk read or write to destination.
  ulong64 total = 0;
  for (const data_run& r : runs) {
    if (r.missing) return false;
    if (r.is_sparse() || r.resident) continue;
    total += ulong64(r.cluster_count) * cs;
  }
  if (total > capacity) return false;
  const uint32 step = chunk_clusters(cs);
  ulong64 filled = 0;
  for (const data_run& r : runs) {
    if (r.is_sparse() || r.resident) continue;
    for (uint32 done = 0; done < r.cluster_count;) {
      const uint32 n = std::min(step, r.cluster_count - done);
      uint32 got = n * cs;
      // The first test catches an LCN sum that wraps past 64 bits. A short read fails the call,
      // since later runs would otherwise land at the wrong place. n * cs fits 32 bits because a
      // step is at most 1 MiB or a single cluster.
      if (r.lcn + done < r.lcn || !read_clusters(r.lcn + done, destination + filled, got) || got != n * cs)
        return false;
      filled += got;
      done += n;
    }
  }
  length = uint32(filled);
  return true;
}

// Signed-capacity form: the sign is checked before the cast, as a negative value would become a
// huge capacity. The byte count stays in the local, so the caller learns only success or failure.
bool CNtfs::read_attribute_data(const data_run_list& runs, byte* destination, int32 capacity) {
  if (capacity <= 0) return false;
  uint32 length = uint32(capacity);
  return read_attribute_data(runs, destination, length);
}

// position counts bytes over the stored clusters only, as sparse runs do not advance run_start.
// destination_length must be at least length on entry. A range reaching past the last run still
// succeeds, with destination_length set to the bytes found, possibly 0.
bool CNtfs::read_attribute_range(const data_run_list& runs, int32 position, int32 length, char* destination,
                                 int32& destination_length) {
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0) return false;
  if (runs.empty() || !destination || position < 0 || length <= 0 || destination_length <= 0 ||
      destination_length < length)
    return false;
  if (runs.front().resident) {
    // The full buffer is cleared, not just length bytes. When position lies at or past the end of
    // the value, the call returns true with that zeroed buffer and destination_length unchanged.
    std::memset(destination, 0, size_t(destination_length));
    const byte_span value = resident_span(runs.front());
    if (ulong64(position) < value.size()) {
      const uint32 n = uint32(std::min<ulong64>(ulong64(length), value.size() - ulong64(position)));
      std::memcpy(destination, value.data() + position, n);
      destination_length = int32(n);
    }
    return true;
  }
  const uint32 cs = uint32(m_cluster_size);
  const ulong64 want_end = ulong64(position) + ulong64(length);
  std::unique_ptr<byte[]> bounce;
  const uint32 step = chunk_clusters(cs);
  ulong64 run_start = 0;  // data position of the run's first byte
  ulong64 copied = 0;
  // Missing runs are refused up front, even those lying beyond the requested range.
  for (const data_run& r : runs)
    if (r.missing) return false;
  for (const data_run& r : runs) {
    if (copied == ulong64(length)) break;
    if (r.resident || r.is_sparse()) continue;
    const ulong64 run_bytes = ulong64(r.cluster_count) * cs;
    const ulong64 run_end = run_start + run_bytes;
    // Resumes at the first wanted byte not yet copied; for a run that lies wholly before position
    // this is at or past run_end, and the run is passed over.
    const ulong64 from = std::max<ulong64>(run_start, ulong64(position) + copied);
    if (from < run_end && from < want_end) {
      // Allocated on the first overlapping run and reused for later ones.
      if (!bounce) {
        bounce.reset(new (std::nothrow) byte[size_t(step) * cs]);
        if (!bounce) return false;
      }
      const ulong64 to = std::min(run_end, want_end);
      for (ulong64 at = from; at < to;) {
        const ulong64 vcn = (at - run_start) / cs;
        const ulong64 skip = (at - run_start) % cs;
        // Rounds the end up to a whole cluster. With 4096-byte clusters, run_start 0, position
        // 5000 and length 6000, vcn is 1, skip is 904 and to is 11000, which ends in the third
        // cluster, so n is 2. Of the 8192 bytes read, 7288 follow skip and take is 6000.
        const uint32 n = uint32(std::min<ulong64>(step, (to - run_start + cs - 1) / cs - vcn));
        uint32 got = n * cs;
        if (r.lcn + vcn < r.lcn || !read_clusters(r.lcn + vcn, bounce.get(), got) || got != n * cs) return false;
        const ulong64 take = std::min<ulong64>(ulong64(n) * cs - skip, to - at);
        std::memcpy(destination + copied, bounce.get() + skip, size_t(take));
        copied += take;
        at += take;
      }
    }
    run_start = run_end;
  }
  destination_length = int32(copied);
  return true;
}

// Resident values are copied straight from the record; others go through decode_runs and
// read_attribute_range. Compression is not undone on either path, so a compressed attribute yields
// its stored bytes. cursor moves to the attribute once it is found, even if the read then fails.
bool CNtfs::read_attribute_bytes(const byte* record, uint32 type, int32 position, int32 length, char* destination,
                                 int32& destination_length, const byte*& cursor, bool /*ignore_compression*/) {
  attribute_view v;
  if (!locate_attribute(record, type, cursor, get_mft_record_size(), v)) return false;
  if (!v.m_non_resident) {
    if (v.m_value_length == 0 && v.m_value_offset == 0) return false;
    if (!destination || destination_length <= 0 || position < 0 || length < 0) return false;
    std::memset(destination, 0, size_t(destination_length));
    const byte_span value = v.value_span();
    if (ulong64(position) < value.size()) {
      ulong64 n = std::min<ulong64>(ulong64(length), value.size() - ulong64(position));
      // A resident read is cut to the buffer, whereas read_attribute_range rejects a
      // destination_length below length.
      n = std::min<ulong64>(n, ulong64(destination_length));
      std::memcpy(destination, value.data() + position, size_t(n));
      destination_length = int32(n);
    }
    return true;
  }
  if (v.m_pairs_offset == 0) return false;
  const byte_span pairs = v.pairs_span();
  data_run_list runs;
  if (!decode_runs(pairs.data(), uint32(pairs.size()), runs, type, true) || runs.empty()) return false;
  return read_attribute_range(runs, position, length, destination, destination_length);
}

// The two forms treat a small buffer differently: a resident value is cut to fit and reported as
// success, so 300 bytes into a 256-byte buffer give 256 and true, while a non-resident one fails
// when its clusters do not all fit.
bool CNtfs::read_attribute_value(const byte* record, uint32 type, byte* buffer, uint32& length, const byte*& cursor,
                                 bool /*ignore_compression*/) {
  attribute_view v;
  if (!buffer || length == 0) return false;
  if (!locate_attribute(record, type, cursor, get_mft_record_size(), v)) return false;
  if (v.m_non_resident) {
    if (v.m_pairs_offset == 0) return false;
    const byte_span pairs = v.pairs_span();
    data_run_list runs;
    if (!decode_runs(pairs.data(), uint32(pairs.size()), runs, type, true) || runs.empty()) return false;
    return read_attribute_data(runs, buffer, length);
  }
  if (v.m_value_length == 0 && v.m_value_offset == 0) return false;
  const byte_span value = v.value_span();
  const uint32 n = uint32(std::min<ulong64>(length, value.size()));
  if (n) std::memcpy(buffer, value.data(), n);
  length = n;
  return true;
}

// Walks the request cluster run by cluster run, appending at out + sum. flags is both input and
// output: bit 0x1 asks for sparse ranges to be left out, and the word is then overwritten, even
// when the arguments are rejected. Omitted ranges close up, so later bytes move forward in
// destination.
bool CNtfs::read_data_at_offset(const std::vector<cluster_run>& table, ulong64 offset, void* destination,
                                uint32& length, ulong64& flags) {
  const bool leave_sparse_out = (flags & 0x1) != 0;
  flags = 0x8;
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0) return false;
  if (!destination || length == 0 || table.empty()) return false;
  const ulong64 cs = ulong64(m_cluster_size);
  // Keeps offset + length, and the rounding up by cs - 1 below, from wrapping.
  if (offset > ~0ull - length - cs) return false;
  const ulong64 end = offset + length;
  const ulong64 first = offset / cs;
  const ulong64 last = end / cs;
  const ulong64 vcn_end = (end + cs - 1) / cs;  // first VCN past the request
  if ((first & 0xFFFF) == 0) {
    flags = 0x18;
    // With 4096-byte clusters, offset 0 and length 65536 give last 16 and flags 0x38; length 65535
    // gives last 15 and leaves 0x18.
    if (last == first + 16) flags = 0x38;
  }
  byte* out = static_cast<byte*>(destination);
  std::unique_ptr<byte[]> bounce;
  ulong64 sum = 0;
  bool handled = false;
  bool failed = false;
  for (ulong64 vcn = first; vcn < vcn_end && !failed;) {
    size_t index = 0;
    ulong64 lcn = 0;
    // A VCN outside the table ends the walk without marking failure, so bytes gathered before it
    // are returned as a success.
    if (!find_cluster_run(table, vcn, index, lcn)) break;
    const cluster_run& run = table[index];
    const ulong64 clusters = std::min<ulong64>(run.m_count - (vcn - run.m_vcn), vcn_end - vcn);
    // The request's bytes inside these clusters.
    const ulong64 from = std::max(offset, vcn * cs);
    const ulong64 to = std::min(end, (vcn + clusters) * cs);
    vcn += clusters;
    if (run.m_sparse) {
      if (leave_sparse_out) continue;
      std::memset(out + sum, 0, size_t(to - from));
      flags |= 0x2;
      sum += to - from;
      handled = true;
      continue;
    }
    // Written as a subtraction so that lcn + clusters cannot overflow. A total of 0 turns the
    // check off.
    if (m_total_clusters && (lcn >= m_total_clusters || clusters > m_total_clusters - lcn)) {
      failed = true;
      break;
    }
    // Whole clusters straight into the destination; a cut first or last
    // cluster through a one-cluster bounce buffer. A read the source ends
    // in keeps the bytes it has and ends the request there.
    for (ulong64 at = from; at < to;) {
      const ulong64 skip = at % cs;
      // vcn has already moved on, so the cluster index within this stretch is taken from from /
      // cs, the VCN that lcn belongs to.
      const ulong64 at_lcn = lcn + (at / cs - (from / cs));
      if (skip == 0 && to - at >= cs) {
        // Capped at the largest cluster multiple within 0x40000000 bytes, so the count fits the
        // 32-bit got.
        const ulong64 whole = std::min<ulong64>((to - at) / cs * cs, 0x40000000u / cs * cs);
        uint32 got = uint32(whole);
        const ulong64 kept = read_clusters(at_lcn, out + sum, got) ? std::min<ulong64>(got, whole) : 0;
        sum += kept;
        at += kept;
        if (kept != whole) {
          failed = true;
          break;
        }
      } else {
        if (!bounce) bounce.reset(new (std::nothrow) byte[size_t(cs)]);
        uint32 got = uint32(cs);
        // A failed allocation counts as holding nothing and ends in the failure path. With
        // 4096-byte clusters, offset 5000 and length 100, skip is 904; if the source delivers only
        // 950 bytes, 46 are kept and the request fails with those.
        const ulong64 held = bounce && read_clusters(at_lcn, bounce.get(), got) ? std::min<ulong64>(got, cs) : 0;
        const ulong64 n = std::min(cs - skip, to - at);
        const ulong64 kept = held > skip ? std::min(held - skip, n) : 0;
        if (kept) std::memcpy(out + sum, bounce.get() + skip, size_t(kept));
        sum += kept;
        at += kept;
        if (kept != n) {
          failed = true;
          break;
        }
      }
      handled = true;
    }
  }
  if (leave_sparse_out) flags &= ~ulong64(0x2);
  // Failure still reports the bytes placed so far, so a caller can use a partial result.
  if (failed) {
    length = uint32(sum);
    return false;
  }
  // Reached when nothing was delivered, for instance when the whole request was sparse and left
  // out; length keeps its input value.
  if (!handled) return false;
  length = uint32(sum);
  return true;
}

bool CNtfs::read_data_range(const std::vector<cluster_run>& table, ulong64 offset, void* destination, uint32& length,
                            bool leave_sparse_out) {
  if (!destination || length == 0 || table.empty()) return false;
  ulong64 flags = leave_sparse_out ? 0x1 : 0;
  return read_data_at_offset(table, offset, destination, length, flags);
}

// ---- run-by-run writer ------------------------------------------------------

void CNtfs::write_attribute_to_stream(data_run_list& runs, std::ostream& out, bool decompress) {
  // Nothing is returned, so a caller cannot tell an early exit or a skipped piece from a full
  // write.
  if (!m_Validated || !m_disk || !m_disk->m_opened || runs.empty() || m_cluster_size <= 0) return;
  if (runs.front().resident) {
    for (const data_run& r : runs) {
      const byte_span value = resident_span(r);
      if (!value.empty()) out.write(reinterpret_cast<const char*>(value.data()), std::streamsize(value.size()));
    }
    return;
  }
  const uint32 cs = uint32(m_cluster_size);
  // An NTFS compression unit is commonly 16 clusters, so decoding takes that many at a time,
  // counted from the start of each run. A run of 20 clusters gives pieces of 16 and 4 when
  // decompressing, else five of 4.
  const uint32 piece_clusters = decompress ? 16 : 4;
  std::vector<byte> buffer(size_t(piece_clusters) * cs);
  for (const data_run& r : runs) {
    // Missing runs are skipped here, unlike in read_attribute_data, which fails on them.
    if (r.sparse || r.missing || r.lcn == ~0ull) continue;
    for (ulong64 done = 0; done < r.cluster_count;) {
      const uint32 n = uint32(std::min<ulong64>(piece_clusters, r.cluster_count - done));
      const ulong64 lcn = r.lcn + done;
      // Advanced before the read so that the continue below moves to the next piece instead of
      // retrying this one.
      done += n;
      uint32 length = n * cs;
      if (lcn > ~0ull / cs || !read_volume_bytes(m_disk.get(), lcn * cs, m_volume_offset, buffer.data(), length) ||
          length != n * cs)
        continue;  // nothing of a piece that cannot be read
      if (!decompress) {
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(length));
        continue;
      }
      ulong64 written = 0;
      // The break leaves only the piece loop; the next run is still tried.
      if (!lznt1_decode_unit_to_stream(buffer.data(), length, out, 0xFFFFFFFFull, written, LZNT1_PROBE_TAIL) ||
          written == 0)
        break;  // the rest of this run is given up
    }
  }
}

// For non-resident data, true means that the runs were decoded and handed to the writer, not that
// every cluster reached the stream.
bool CNtfs::write_attribute_bytes(const byte* record, uint32 type, std::ostream& out, const byte*& cursor,
                                  bool ignore_compression) {
  attribute_view v;
  if (!locate_attribute(record, type, cursor, get_mft_record_size(), v)) return false;
  if (!v.m_non_resident) {
    if (v.m_value_length == 0 && v.m_value_offset == 0) return false;
    const byte_span value = v.value_span();
    out.write(reinterpret_cast<const char*>(value.data()), std::streamsize(value.size()));
    return true;
  }
  if (v.m_pairs_offset == 0) return false;
  const byte_span pairs = v.pairs_span();
  data_run_list runs;
  if (!decode_runs(pairs.data(), uint32(pairs.size()), runs, type, true) || runs.empty()) return false;
  // Decoding needs the compressed flag and a non-zero compressed size as well as the caller's
  // consent; otherwise the clusters are written as stored.
  const bool decompress = (v.m_flags & 0x0001) && v.m_compressed_size != 0 && !ignore_compression;
  write_attribute_to_stream(runs, out, decompress);
  return true;
}
