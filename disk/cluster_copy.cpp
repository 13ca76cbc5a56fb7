// Copying the content of a run list out of a source: into memory, with the
// search for all-zero clusters, and with digests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "disk/boot_records.h"
#include "disk/cluster_run_list.h"
#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "util/digests.h"

namespace {

const ulong64 kAllOnes = ~ulong64(0);
const ulong64 kPieceMax = 0x1000000;  // 16 MiB
// Most a copy into memory reserves before its data arrives.
const ulong64 kReserveMax = 0x4000000;  // 64 MiB

struct span_view {
  std::vector<ulong64> offsets, starts, counts;
  std::vector<bool> sparse;
};

bool disk_ready(const RAW_DISK_IO* disk) { return disk && disk->m_opened; }

// Bytes of the spans of a view; false when that does not fit 64 bits.
bool content_bytes(const span_view& v, uint32 cluster_size, ulong64& out) {
  ulong64 total = 0;
  for (ulong64 c : v.counts) {
    if (c > kAllOnes - total) return false;
    total += c;
  }
  if (cluster_size && total > kAllOnes / cluster_size) return false;
  out = total * cluster_size;
  return true;
}

// Whether the spans that the first limit bytes of the view cover lie inside
// a source of source_size bytes (sparse spans need no source). A run list
// read from disk can claim clusters far past the end of the source; such a
// copy would fail at its first unreadable span, so it is refused before
// anything is allocated for it.
bool spans_inside_source(const span_view& v, uint32 cluster_size, ulong64 limit, ulong64 source_size) {
  ulong64 left = limit;
  for (size_t i = 0; i < v.counts.size() && left > 0; ++i) {
    // Compared before multiplying: a huge on-disk count must not wrap.
    ulong64 len = left;
    if (v.counts[i] <= len / cluster_size) len = v.counts[i] * cluster_size;
    if (!v.sparse[i] && (v.offsets[i] > source_size || len > source_size - v.offsets[i])) return false;
    left -= len;
  }
  return true;
}

// Reads exactly len bytes at offset; a failed or short read fails.
bool read_exact(RAW_DISK_IO* disk, byte* buf, uint32 len, ulong64 offset) {
  uint32 got = len;
  return disk->read(buf, got, offset) && got == len;
}

// Pushes the content of the spans (from position 0 of the view) through
// piece(data, length, first cluster or CLUSTER_NO_OFFSET, clusters in piece)
// in steps of K clusters, up to limit bytes. Returns false on a failed read
// or when piece refuses; done holds the bytes delivered.
bool walk_content(const cluster_run_list& l, const span_view& v, RAW_DISK_IO* disk, ulong64 limit,
                  const std::function<bool(const byte*, uint32, ulong64, ulong64)>& piece, ulong64& done) {
  done = 0;
  const ulong64 cs = l.m_cluster_size;
  // 64 small or 32 larger clusters a step, but no step above 16 MiB unless
  // one cluster is larger: a step's length then still fits 32 bits.
  ulong64 k = cs < 4097 ? 64 : 32;
  if (k * cs > kPieceMax) k = cs < kPieceMax ? kPieceMax / cs : 1;
  std::vector<byte> chunk;
  try {
    chunk.resize(size_t(k * cs));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < v.counts.size() && done < limit; ++i) {
    for (ulong64 c = 0; c < v.counts[i] && done < limit; c += k) {
      ulong64 n = v.counts[i] - c < k ? v.counts[i] - c : k;
      ulong64 len = n * cs;
      if (len > limit - done) len = limit - done;
      if (v.sparse[i]) {
        std::memset(chunk.data(), 0, size_t(len));
      } else if (!read_exact(disk, chunk.data(), uint32(len), v.offsets[i] + c * cs)) {
        return false;
      }
      if (!piece(chunk.data(), uint32(len), v.sparse[i] ? CLUSTER_NO_OFFSET : v.starts[i] + c, n)) return false;
      done += len;
    }
  }
  return true;
}

}  // namespace

bool cluster_run_list::copy_out(uni::fileio* file, std::vector<byte>& buffer, cluster_run_list* zero_runs,
                                RAW_DISK_IO* disk, uint32 first_vcn, ulong64 limit, bool find_zero,
                                bool no_copy) const {
  if (zero_runs) zero_runs->m_spans.clear();
  if (!is_valid() || !disk_ready(disk) || (file && !file->is_open())) return false;
  if (file) no_copy = true;
  if (find_zero && zero_runs) zero_runs->set_geometry(m_volume_offset, m_cluster_size, m_sector_size);
  span_view v;
  if (!to_vectors(v.offsets, v.starts, v.counts, v.sparse, first_vcn)) return false;
  if (limit == kAllOnes && !content_bytes(v, m_cluster_size, limit)) return false;
  if (!no_copy) {
    // The buffer is indexed in 32 bits: refuse what it cannot hold, and what
    // the source cannot deliver. The buffer then grows as the data arrives,
    // so a run list that promises more than it holds costs no more memory
    // than the data read before it fails.
    if (limit > 0xFFFFFFFFull || !spans_inside_source(v, m_cluster_size, limit, disk->get_disk_size())) return false;
    buffer.clear();
    try {
      buffer.reserve(size_t(std::min(limit, kReserveMax)));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const uint32 cs = m_cluster_size;
  std::vector<ulong64> pending;
  auto flush = [&]() {
    if (zero_runs && !pending.empty()) zero_runs->append_clusters(pending);
    pending.clear();
  };
  auto piece = [&](const byte* data, uint32 len, ulong64 first_cluster, ulong64) {
    if (find_zero && zero_runs) {
      if (first_cluster == CLUSTER_NO_OFFSET) {
        flush();  // sparse spans have no clusters to list
      } else {
        for (uint32 off = 0, idx = 0; off < len; off += cs, ++idx) {
          uint32 n = len - off < cs ? len - off : cs;
          bool zero = true;
          uint32 w = 0;
          for (; w + 8 <= n && zero; w += 8) {
            ulong64 word;
            std::memcpy(&word, data + off + w, 8);
            zero = word == 0;
          }
          for (; w < n && zero; ++w) zero = data[off + w] == 0;
          if (zero) {
            pending.push_back(first_cluster + idx);
          } else {
            flush();
          }
        }
        flush();
      }
    }
    if (file && !file->append(data, len)) return false;
    if (!no_copy) {
      try {
        buffer.insert(buffer.end(), data, data + len);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    return true;
  };
  ulong64 done = 0;
  bool ok = walk_content(*this, v, disk, limit, piece, done);
  flush();
  // A copy that stops short of the limit is not a success.
  return ok && done == limit && done > 0;
}

bool cluster_run_list::read_content(std::vector<byte>& buffer, RAW_DISK_IO* disk, uint32 first_vcn,
                                    ulong64 limit) const {
  if (!is_valid()) return false;
  return copy_out(nullptr, buffer, nullptr, disk, first_vcn, limit, false, false);
}

bool cluster_run_list::copy_with_zero_runs(cluster_run_list& zero_runs, std::vector<byte>& buffer, RAW_DISK_IO* disk,
                                           uint32 first_vcn, ulong64 limit) const {
  zero_runs.m_spans.clear();
  if (!is_valid()) return false;
  return copy_out(nullptr, buffer, &zero_runs, disk, first_vcn, limit, true, false);
}

bool cluster_run_list::find_zero_runs(cluster_run_list& zero_runs, RAW_DISK_IO* disk, uint32 first_vcn,
                                      ulong64 limit) const {
  zero_runs.m_spans.clear();
  if (!is_valid()) return false;
  std::vector<byte> scratch;
  return copy_out(nullptr, scratch, &zero_runs, disk, first_vcn, limit, true, true);
}

bool cluster_run_list::copy_to_file_with_zero_runs(cluster_run_list& zero_runs, uni::fileio& file, RAW_DISK_IO* disk,
                                                   uint32 first_vcn, ulong64 limit) const {
  zero_runs.m_spans.clear();
  if (!is_valid()) return false;
  std::vector<byte> unused;
  return copy_out(&file, unused, &zero_runs, disk, first_vcn, limit, true, false);
}

bool cluster_run_list::copy_runs_to_file(uni::fileio& file, RAW_DISK_IO* disk, uint32 first_vcn, ulong64 limit) const {
  if (!is_valid()) return false;
  std::vector<byte> unused;
  return copy_out(&file, unused, nullptr, disk, first_vcn, limit, false, false);
}

bool cluster_run_list::copy_whole_runs(uni::fileio* file, std::vector<byte>& buffer, RAW_DISK_IO* disk,
                                       uint32 first_vcn, ulong64 limit) const {
  if (!is_valid() || !disk_ready(disk) || (file && !file->is_open())) return false;
  span_view v;
  if (!to_vectors(v.offsets, v.starts, v.counts, v.sparse, first_vcn)) return false;
  if (limit == kAllOnes && !content_bytes(v, m_cluster_size, limit)) return false;
  std::vector<byte> piece_buf;
  std::vector<byte>* dest = &buffer;
  try {
    if (file) {
      dest = &piece_buf;
    } else {
      if (limit > 0xFFFFFFFFull || !spans_inside_source(v, m_cluster_size, limit, disk->get_disk_size())) return false;
      if (buffer.size() != limit) buffer.assign(size_t(limit), 0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  ulong64 done = 0;
  for (size_t i = 0; i < v.counts.size() && done < limit; ++i) {
    // Compared before multiplying: a huge on-disk count must not wrap.
    ulong64 len = limit - done;
    if (v.counts[i] <= len / m_cluster_size) len = v.counts[i] * m_cluster_size;
    for (ulong64 at = 0; at < len; at += kPieceMax) {
      ulong64 n = len - at < kPieceMax ? len - at : kPieceMax;
      byte* into;
      if (file) {
        try {
          if (piece_buf.size() < n) piece_buf.resize(size_t(n));
        } catch (const std::bad_alloc&) {
          return false;
        }
        into = dest->data();
      } else {
        into = buffer.data() + done + at;
      }
      if (v.sparse[i]) {
        std::memset(into, 0, size_t(n));
      } else if (!read_exact(disk, into, uint32(n), v.offsets[i] + at)) {
        return false;
      }
      if (file && !file->append(into, uint32(n))) return false;
    }
    done += len;
  }
  return done == limit && done > 0;
}

bool cluster_run_list::read_first_sector(std::vector<byte>& buffer, RAW_DISK_IO* disk) const {
  if (!is_valid() || !disk_ready(disk) || m_sector_size == 0 || m_spans[0].sparse()) return false;
  if (buffer.size() < m_sector_size) buffer.resize(m_sector_size);
  // A short read (the sector lies partly past the end of the source) would
  // leave stale bytes in the buffer: only a whole sector counts.
  uint32 len = m_sector_size;
  return disk->read(buffer.data(), len, first_offset()) && len == m_sector_size;
}

bool cluster_run_list::extract_with_hashes(byte md5[16], std::vector<byte>& sha1, std::vector<byte>& sha256,
                                           uint32 flags, bool unused, RAW_DISK_IO* disk, ulong64 limit) const {
  return extract_to_file_with_hashes(nullptr, md5, sha1, sha256, flags & 7, unused, disk, limit);
}

bool cluster_run_list::extract_to_file_with_hashes(uni::fileio* file, byte md5[16], std::vector<byte>& sha1,
                                                   std::vector<byte>& sha256, uint32 flags, bool, RAW_DISK_IO* disk,
                                                   ulong64 limit, ulong64) const {
  if (md5) std::memset(md5, 0, 16);
  sha1.assign(20, 0);
  sha256.assign(32, 0);
  if (!is_valid() || !disk_ready(disk) || limit == 0) return false;
  span_view v;
  if (!to_vectors(v.offsets, v.starts, v.counts, v.sparse, 0)) return false;
  if (limit == kAllOnes && !content_bytes(v, m_cluster_size, limit)) return false;
  const bool to_file = file && (flags & 0x20) && file->is_open();
  md5_ctx m;
  sha1_ctx s1;
  sha256_ctx s2;
  md5_init(&m);
  sha1_init(&s1);
  auto piece = [&](const byte* data, uint32 len, ulong64, ulong64) {
    for (uint32 at = 0; at < len;) {  // the SHA-256 update takes a signed count
      const uint32 n = std::min<uint32>(len - at, 0x40000000u);
      if (flags & 1) md5_update(&m, data + at, n);
      if (flags & 2) sha1_update(&s1, data + at, n);
      if (flags & 4) sha256_update(&s2, data + at, int32(n));
      at += n;
    }
    return !to_file || file->append(data, len);
  };
  ulong64 done = 0;
  bool ok = walk_content(*this, v, disk, limit, piece, done) && done == limit;
  if (to_file) file->close();
  if (!ok) return false;
  if ((flags & 1) && md5) md5_final(md5, &m);
  if (flags & 2) sha1_final(sha1.data(), &s1);
  if (flags & 4) sha256_final(&s2, sha256.data());
  return true;
}

bool read_fat32_clusters(const FAT32_BOOT& boot, std::vector<byte>& out, const std::vector<uint32>& clusters,
                         RAW_DISK_IO* disk, ulong64 volume_offset) {
  out.clear();
  if (clusters.empty() || !disk_ready(disk)) return false;
  const ulong64 cs = boot.cluster_size();
  if (cs == 0 || clusters.size() > 0xFFFFFFFFull / cs) return false;
  try {
    out.assign(size_t(clusters.size() * cs), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ulong64 at = 0;
  for (uint32 c : clusters) {
    // Offsets in 64 bits: clusters past 4 GiB do not wrap.
    ulong64 offset = volume_offset + boot.data_start() + (ulong64(c) - 2) * cs;
    uint32 len = uint32(cs);
    if (c < 2 || !disk->read(out.data() + at, len, offset) || len != cs) {
      std::fprintf(stderr, "prob reading disk at offset 0x%08llx\n", (unsigned long long)offset);
      out.resize(size_t(at));
      return false;
    }
    at += len;
  }
  return true;
}
