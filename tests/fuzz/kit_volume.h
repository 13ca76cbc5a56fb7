// The volume the whole-volume fuzzers write their input over: a private copy
// of the kit's comp512.img (8 MiB, 512-byte clusters, 71 records, a root
// folder with an index block), found in NESK_IMAGES_DIR. Each input rewrites
// these regions of the copy from its bytes, in order, and a short input
// leaves the rest of them as the kit made them:
//
//   the boot sector (512 bytes), $MFT records 0-15 and 64-70 (1024 bytes
//   each), the root folder's first index block (4096), the first 2048 bytes
//   of $Bitmap and the first 4096 of $Secure:$SDS.
//
// At start (init, from LLVMFuzzerInitialize) the seeds, those regions as the
// kit made them, are written into the first corpus folder; without one, into
// a fresh folder that is added to the arguments and removed at the end, so
// that a short run under ctest does not start by replaying what earlier
// runs found. A fuzzer may take `choices` leading bytes of its own (one seed
// for each value of a first byte below choices).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"

namespace kit_volume {

struct region {
  ulong64 offset;
  uint32 length;
  std::vector<byte> original;
};

struct state {
  std::string path;  // the private copy
  int fd = -1;
  std::vector<region> regions;
};

inline state& the() {
  static state s;
  return s;
}

inline void remove_copy() {
  if (!the().path.empty()) unlink(the().path.c_str());
}

inline std::string kit_image() {
  const char* dir = std::getenv("NESK_IMAGES_DIR");
  return std::string(dir && *dir ? dir : NESK_IMAGES_DIR) + "/comp512.img";
}

// Volume position of the first cluster of an attribute of entry.
inline bool first_cluster_of(CNtfs& v, ulong64 entry, uint32 type, const char* name, ulong64& position) {
  std::vector<attrib_info> list;
  if (!v.get_attributes(entry, list)) return false;
  for (const attrib_info& a : list) {
    if (a.m_type != type || a.m_name != name) continue;
    for (const cluster_run& r : a.m_runs) {
      if (r.m_sparse) continue;
      position = r.m_lcn * ulong64(v.m_cluster_size);
      return true;
    }
  }
  return false;
}

inline void fail(const char* what) {
  std::fprintf(stderr, "kit volume: %s (%s)\n", what, kit_image().c_str());
  std::abort();
}

// The folder the seeds go to: the first folder among the arguments, else a
// fresh one added to them.
inline std::string corpus_folder(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    struct stat st;
    if ((*argv)[i][0] != '-' && stat((*argv)[i], &st) == 0 && S_ISDIR(st.st_mode)) return (*argv)[i];
  }
  static std::string fresh;
  static std::vector<char*> args;
  const char* tmp = std::getenv("TMPDIR");
  fresh = std::string(tmp && *tmp ? tmp : "/tmp") + "/nesk_fuzz_corpus_XXXXXX";
  if (!mkdtemp(&fresh[0])) fail("no corpus folder can be made");
  std::atexit([] { std::filesystem::remove_all(fresh); });
  args.assign(*argv, *argv + *argc);
  args.push_back(&fresh[0]);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return fresh;
}

// Finds the regions on the kit image, makes the copy and writes the seeds.
inline void init(int* argc, char*** argv, int choices) {
  state& s = the();
  const std::string kit = kit_image();
  CNtfs* raw = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(kit), 0, raw)) fail("the kit image does not open");
  std::unique_ptr<CNtfs> v(raw);
  ulong64 root = 0, bitmap = 0, sds = 0;
  if (!first_cluster_of(*v, 5, 0xA0, "$I30", root) || !first_cluster_of(*v, 6, 0x80, "", bitmap) ||
      !first_cluster_of(*v, 9, 0x80, "$SDS", sds))
    fail("the kit image lacks a region");
  s.regions = {{0, 512, {}},
               {v->get_inode_volume_offset(0), 16 * 1024, {}},
               {v->get_inode_volume_offset(64), 7 * 1024, {}},
               {root, 4096, {}},
               {bitmap, 2048, {}},
               {sds, 4096, {}}};
  v.reset();

  std::ifstream in(kit, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string seed;
  for (region& r : s.regions) {
    if (r.offset + r.length > bytes.size()) fail("a region lies past the image");
    r.original.assign(bytes.begin() + long(r.offset), bytes.begin() + long(r.offset + r.length));
    seed.append(bytes, size_t(r.offset), r.length);
  }
  const char* tmp = std::getenv("TMPDIR");
  s.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nesk_fuzz_kit_XXXXXX";
  s.fd = mkstemp(&s.path[0]);
  if (s.fd < 0 || write(s.fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) fail("the copy cannot be made");
  std::atexit(remove_copy);

  const std::string folder = corpus_folder(argc, argv);
  for (int c = 0; c < std::max(choices, 1); ++c) {
    const std::string name = folder + "/kit_seed" + (choices ? "_" + std::to_string(c) : std::string());
    std::ofstream(name, std::ios::binary) << (choices ? std::string(1, char(c)) : std::string()) << seed;
  }
}

// Rewrites the copy's regions from the input.
inline bool write(const uint8_t* data, size_t size) {
  state& s = the();
  size_t at = 0;
  for (const region& r : s.regions) {
    const size_t take = at < size ? std::min<size_t>(r.length, size - at) : 0;
    if (take && pwrite(s.fd, data + at, take, off_t(r.offset)) != ssize_t(take)) return false;
    if (take < r.length &&
        pwrite(s.fd, r.original.data() + take, r.length - take, off_t(r.offset + take)) != ssize_t(r.length - take))
      return false;
    at += r.length;
  }
  return true;
}

inline const std::string& path() { return the().path; }

// The copy rewritten from the input and opened (null when it does not open).
inline std::unique_ptr<CNtfs> open_input(const uint8_t* data, size_t size) {
  CNtfs* raw = nullptr;
  if (!write(data, size) || !open_ntfs_from_source(utf8_to_wide(path()), 0, raw)) return nullptr;
  return std::unique_ptr<CNtfs>(raw);
}

}  // namespace kit_volume
