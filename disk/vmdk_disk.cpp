/*
 * Joins several sparse VMDK files into one readable disk. Extents enter a map keyed by CID through
 * insert, which owns them from then on; link turns the map into a line of parent and child
 * pointers and sets m_ready. Reads then walk from m_top down through m_parent until a file holds
 * the grain. Inserting a further extent or clearing the disk drops m_ready, so linking has to
 * succeed again before the next read. resolve_chain does the loading and linking itself and
 * lengthens the list of files while a parent is missing.
 */
#include "disk/vmdk_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/paths_env.h"

namespace {

// A null log makes refusals silent; the add calls and link_chain work that way.
void log_line(std::ostream* log, const std::string& text) {
  if (log) *log << text << std::endl;
}

// The log line of a file that does not open as a sparse extent.
std::string cannot_open_text(const std::string& path, const vmdk_extent& e) {
  return path + " can't be opened" + (e.m_refusal.empty() ? std::string() : ": " + e.m_refusal);
}

// CIDs are parsed to numbers first and printed here at a fixed width, so "1a2b" in one file and
// "00001A2B" in another meet on the key 00001a2b.
std::string cid_text(uint32 cid) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%08x", cid);
  return buf;
}

// What the file at path is, when it is one a parent may be read from (a
// file or a block device); false for anything else.
bool parent_file_at(const std::wstring& path, input_shape& shape) {
  // The shape is filled in while the descriptor is open and is used after it is closed:
  // resolve_chain compares it with the files already held.
  const std::string narrow = path_bytes_from_wide(path);
  const int fd = uni::open_file_descriptor(narrow, O_RDONLY, 0);
  if (fd == -1) return false;
  int error = 0;
  const bool ok = input_shape_of(narrow, fd, shape, error) && shape.is_random();
  ::close(fd);
  return ok;
}

// The descriptor loader trims blanks but leaves quotes in the hint, and a path with them would not
// name the file. Quotes inside the text go too, not just the outer pair.
std::wstring without_quotes(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s)
    if (c != L'"') out += c;
  return out;
}

// A leading slash counts under either separator, a drive letter only under the backslash:
// "C:\vm\base.vmdk" is then absolute, while "base.vmdk" gets the folder put before it.
bool is_absolute_hint(const std::wstring& hint, wchar_t sep) {
  if (hint.empty()) return false;
  if (hint[0] == sep || hint[0] == L'/') return true;
  return sep == L'\\' && hint.size() > 1 && hint[1] == L':';
}

}  // namespace

std::string vmdk_cid_key(uint32 cid) { return cid_text(cid); }

vmdk_disk::vmdk_disk() { reset(); }

vmdk_disk::~vmdk_disk() { clear(); }

// Forgets the extents without deleting them, so it is for a disk that holds none, as in the
// constructor. clear is the call that frees them.
void vmdk_disk::reset() {
  m_extents.clear();
  m_base = m_top = nullptr;
  m_ready = false;
  m_chain.clear();
}

void vmdk_disk::clear() {
  for (auto& kv : m_extents) delete kv.second;
  m_extents.clear();
  m_chain.clear();
  m_base = m_top = nullptr;
  m_ready = false;
}

// Takes ownership at once: a return before the release below deletes e, even the successful one
// for a file already held. The caller must not use e afterwards.
bool vmdk_disk::insert(vmdk_extent* e, std::ostream* log) {
  std::unique_ptr<vmdk_extent> owned(e);
  // Both values are needed later: the CID is the map key, and link finds the parent by the parent
  // CID.
  if (!e->m_cid_valid || !e->m_parent_cid_valid) {
    log_line(log, "Child VMDK CID errors, aborting");
    return false;
  }
  const std::string key = vmdk_cid_key(e->m_cid_value);
  auto it = m_extents.find(key);
  if (it != m_extents.end()) {
    const vmdk_extent* held = it->second;
    // The same file named twice: the first stays.
    if (held->m_file.same_as(e->m_file)) return true;
    log_line(log, "VMDK files " + held->m_path + " and " + e->m_path + " have the same CID " + key + ", aborting");
    return false;
  }
  // Tested after the duplicate check, so naming a held file again still succeeds when the chain is
  // full.
  if (m_extents.size() >= VMDK_MAX_CHAIN) {
    log_line(log, "VMDK chain longer than " + std::to_string(VMDK_MAX_CHAIN) + " files, aborting");
    return false;
  }
  m_extents[key] = owned.release();
  // An earlier chain does not include the new extent, so reads are refused until link has run
  // again.
  m_ready = false;
  return true;
}

bool vmdk_disk::add_file(const std::string& path) {
  std::unique_ptr<vmdk_extent> e(new (std::nothrow) vmdk_extent());
  if (!e || !e->open(path.c_str()) || !e->m_ready) return false;
  return insert(e.release(), nullptr);
}

bool vmdk_disk::add_file_wide(const std::wstring& path) {
  std::unique_ptr<vmdk_extent> e(new (std::nothrow) vmdk_extent());
  if (!e || !e->open_wide(path) || !e->m_ready) return false;
  return insert(e.release(), nullptr);
}

bool vmdk_disk::add_files(const std::vector<std::string>& paths) {
  // Stops at the first failure; the files added before it stay in the map.
  for (const std::string& p : paths)
    if (!add_file(p)) return false;
  return true;
}

bool vmdk_disk::add_files_wide(const std::vector<std::wstring>& paths) {
  for (const std::wstring& p : paths)
    if (!add_file_wide(p)) return false;
  return true;
}

bool vmdk_disk::add_fd(int fd) {
  if (fd == -1) return false;
  std::unique_ptr<vmdk_extent> e(new (std::nothrow) vmdk_extent());
  if (!e) return false;
  // The extent's destructor closes m_fd, so it gets a copy and the caller keeps its own
  // descriptor. Storing the copy before load means it is closed when load fails too.
  e->m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (e->m_fd == -1 || !e->load(e->m_fd)) return false;
  return insert(e.release(), nullptr);
}

bool vmdk_disk::link(std::ostream* log) {
  m_base = m_top = nullptr;
  m_ready = false;
  m_chain.clear();
  // Pointers of an earlier link have to go first, or the test for a second child below would take
  // the old child for a rival.
  for (auto& kv : m_extents) kv.second->m_parent = kv.second->m_child = nullptr;
  bool missing = false;
  for (auto& kv : m_extents) {
    vmdk_extent* e = kv.second;
    if (e->is_base()) {
      if (m_base) {
        log_line(log, "VMDK files " + m_base->m_path + " and " + e->m_path + " are both base disks, aborting");
        return false;
      }
      m_base = e;
      continue;
    }
    auto it = m_extents.find(vmdk_cid_key(e->m_parent_cid_value));
    // A delta that names its own CID as parent finds itself in the map; it counts as having no
    // parent here. The loop goes on after a missing parent, so a second base or second child can
    // still be reported.
    if (it == m_extents.end() || it->second == e) {
      missing = true;
      continue;
    }
    vmdk_extent* parent = it->second;
    if (parent->m_child) {
      log_line(log, "VMDK files " + parent->m_child->m_path + " and " + e->m_path + " both depend on parent " +
                        parent->m_path + ", aborting");
      return false;
    }
    parent->m_child = e;
    e->m_parent = parent;
  }
  if (missing) return false;
  if (!m_base) {
    log_line(log, "VMDK chain has no base, aborting");
    return false;
  }
  // From the base up; every file must be on that one line (a loop of deltas
  // beside it never reaches the base).
  vmdk_extent* e = m_base;
  // With a base, its delta A and two deltas that name each other, the walk collects 2 of 4 files,
  // and the count test below refuses the set.
  while (e && m_chain.size() < m_extents.size()) {
    m_chain.push_back(e);
    e = e->m_child;
  }
  if (e || m_chain.size() != m_extents.size()) {
    m_chain.clear();
    log_line(log, "VMDK chain has no base for every file, aborting");
    return false;
  }
  m_top = m_chain.back();
  m_ready = true;
  return true;
}

bool vmdk_disk::link_chain() { return link(nullptr); }

ulong64 vmdk_disk::capacity_bytes() const { return m_ready && m_base ? m_base->capacity_bytes() : 0; }

vmdk_extent* vmdk_disk::find_owner(ulong64 offset) const {
  if (!m_ready) return nullptr;
  ulong64 at = 0;
  // A zeroed grain counts as held and ends the search. Going on to the parent would bring back
  // data that the newer file has replaced with zeros.
  for (vmdk_extent* e = m_top; e; e = e->m_parent)
    if (e->grain_at(offset, at) != vmdk_grain_absent) return e;
  return nullptr;
}

bool vmdk_disk::read(void* buf, ulong64 offset, uint32& len) const {
  if (!m_ready || !buf || len == 0) return false;
  const ulong64 capacity = capacity_bytes();
  if (offset >= capacity) return false;
  ulong64 want = len;
  // Subtracting from the capacity avoids a sum that could wrap. With a capacity of 1048576 and an
  // offset of 1048000, a request for 4096 bytes is cut to 576.
  if (capacity - offset < want) want = capacity - offset;
  byte* out = static_cast<byte*>(buf);
  ulong64 done = 0;
  while (done < want) {
    const ulong64 at = offset + done;
    // One step stays inside one grain of every file it looks at, so grains
    // of different sizes never mix.
    ulong64 step = want - done;
    vmdk_extent* owner = nullptr;
    ulong64 file_at = 0;
    // With 64 KiB grains in the delta and 256 KiB grains in the base, a read at 100 KiB that the
    // base serves is still cut to 28 KiB, because the delta may hold the next grain. Files below
    // the owner have no say in the step.
    for (vmdk_extent* e = m_top; e; e = e->m_parent) {
      const ulong64 to_end = e->bytes_to_grain_end(at);
      if (to_end < step) step = to_end;
      if (e->grain_at(at, file_at) != vmdk_grain_absent) {
        owner = e;
        break;
      }
    }
    uint32 n = uint32(step);
    if (!owner) {
      std::memset(out + done, 0, n);
    } else if (!owner->read_grain(owner->m_fd, out + done, at, n)) {
      // read_grain has lowered n to the bytes it did get, so len covers the readable start of the
      // range although the call fails.
      len = uint32(done + n);
      return false;
    }
    done += n;
  }
  len = uint32(done);
  return true;
}

bool vmdk_disk::read_volume(uint32 volume, void* buf, ulong64 offset, uint32& len) const {
  // Volume numbers refer to the partitions found through the base file, but the data is read
  // through the whole chain.
  if (!m_ready || !buf || len == 0 || volume >= m_base->m_volume_offsets.size()) return false;
  return read(buf, m_base->m_volume_offsets[volume] + offset, len);
}

// Each round opens the whole list afresh and adds at most one parent. Given only snap2, whose
// parent is snap1 on top of base, round 1 adds snap1, round 2 adds base and round 3 finds nothing
// missing. The result is false because the list grew; a second call with the three files links
// them.
bool vmdk_disk::resolve_chain(const std::vector<std::wstring>& in, std::ostream& log, std::vector<std::wstring>& out) {
  out = in;
  std::wstring folder;
  bool complete = true;
  for (;;) {
    clear();
    for (const std::wstring& path : out) {
      std::unique_ptr<vmdk_extent> e(new (std::nothrow) vmdk_extent());
      if (!e) {
        log_line(&log, "prob creating virtual vmware disk mapping");
        return false;
      }
      // The folder comes from the first listed path that has a slash. Relative hints and the
      // fallback below are looked up there.
      if (folder.empty()) {
        size_t slash = path.rfind(L'/');
        if (slash != std::wstring::npos) folder = path.substr(0, slash + 1);
      }
      if (!e->open_wide(path) || !e->m_ready) {
        log_line(&log, cannot_open_text(wide_to_utf8(path), *e));
        return false;
      }
      // Without a descriptor there is no CID either, and insert would refuse the file with a less
      // telling line.
      if (e->m_descriptor_lines.empty()) {
        log_line(&log, wide_to_utf8(path) +
                           " can't be opened: it has no embedded descriptor (an extent of a split VMDK, whose "
                           "descriptor is a file of its own): split disks are not read");
        return false;
      }
      if (!insert(e.release(), &log)) return false;
    }

    // Linking pass: the first file whose parent is not open sends for it.
    vmdk_extent* child = nullptr;
    for (auto& kv : m_extents) {
      vmdk_extent* e = kv.second;
      // A delta that is its own parent would find its key in the map and not count as missing
      // here; link would then fail without a log line.
      if (e->m_parent_cid_value == e->m_cid_value) {
        log_line(&log, "Child VMDK CID errors, aborting");
        return false;
      }
      if (!e->is_base() && !m_extents.count(vmdk_cid_key(e->m_parent_cid_value))) {
        child = e;
        break;
      }
    }
    if (!child) break;

    const std::wstring hint = without_quotes(utf8_to_wide(child->m_parent_hint));
    const wchar_t sep = child->m_encoding.find("windows") != std::string::npos ? L'\\' : L'/';
    std::wstring candidate = hint;
    if (!is_absolute_hint(hint, sep)) candidate = folder + hint;
    input_shape named;
    if (!hint.empty() && parent_file_at(candidate, named)) {
      // The hint names a file that is open already, under another CID.
      for (auto& kv : m_extents) {
        const vmdk_extent* p = kv.second;
        if (p->m_file.same_as(named)) {
          log_line(&log, "Child VMDK " + child->m_path + " expects parent CID " +
                             vmdk_cid_key(child->m_parent_cid_value) + ", but " + p->m_path + " has CID " + kv.first +
                             ", aborting");
          return false;
        }
      }
    } else {
      std::wstring parent, name;
      // The fallback is pointless when the candidate already lay in that folder, since that lookup
      // has just failed. Otherwise only the name is kept: folder /data/ and name base.vmdk give
      // /data/base.vmdk.
      if (hint.empty() || folder.empty() || candidate.find(folder) != std::wstring::npos ||
          !split_parent_path_w(candidate, parent, name) || name.empty()) {
        log_line(&log, "Child VMDK points to a parent VMDK that doesn't exist, aborting");
        return false;
      }
      // A hint of another machine's path: look beside the first file.
      candidate = folder + name;
      // Changes the hint in memory only, so that the log lines below show the path really tried.
      child->m_parent_hint = "\"" + wide_to_utf8(candidate) + "\"";
    }
    log << "=> vmdk file: " << child->m_path << std::endl;
    log << " depends on parent vmdk " << child->m_parent_hint << std::endl;
    for (const std::wstring& p : out)
      if (p == candidate) return false;
    // Only a file whose CID is the child's parent CID joins the list: a
    // hint may name an unrelated disk.
    vmdk_extent parent;
    // This extent is opened just to learn its CID and closes its file when the round ends; the
    // next round opens it again from the list.
    const std::string parent_path = wide_to_utf8(candidate);
    if (!parent.open_wide(candidate) || !parent.m_ready) {
      log_line(&log, cannot_open_text(parent_path, parent));
      return false;
    }
    if (!parent.m_cid_valid || parent.m_cid_value != child->m_parent_cid_value) {
      log_line(&log, "Child VMDK " + child->m_path + " expects parent CID " + vmdk_cid_key(child->m_parent_cid_value) +
                         ", but " + parent_path + " has CID " +
                         (parent.m_cid_valid ? vmdk_cid_key(parent.m_cid_value) : "\"" + parent.m_cid + "\"") +
                         ", aborting");
      return false;
    }
    if (out.size() >= VMDK_MAX_CHAIN) {
      log_line(&log, "VMDK chain longer than " + std::to_string(VMDK_MAX_CHAIN) + " files, no base found, aborting");
      return false;
    }
    out.push_back(candidate);
    complete = false;
  }
  // After an addition the extents are open but not linked, so m_ready is still false and the
  // caller has to call again with out.
  if (!complete) return false;
  return link(&log);
}

bool vmdk_resolve_chain_list(const std::vector<std::wstring>& in, std::ostream& log, std::vector<std::wstring>& out) {
  out.clear();
  // The disk lives only for this call, and its destructor closes the files; the list of paths is
  // what remains.
  std::unique_ptr<vmdk_disk> disk(new (std::nothrow) vmdk_disk());
  if (!disk) return false;
  return disk->resolve_chain(in, log, out);
}

bool vmdk_resolve_chain_narrow(vmdk_disk& disk, const std::vector<std::string>& in, std::ostream& log,
                               std::vector<std::string>& out) {
  out.clear();
  std::vector<std::wstring> wide_in, wide_out;
  try {
    for (const std::string& p : in) wide_in.push_back(utf8_to_wide(p));
    bool ok = disk.resolve_chain(wide_in, log, wide_out);
    // The list is copied back on failure as well, because false with a longer list is how a caller
    // learns to try again.
    for (const std::wstring& p : wide_out) out.push_back(wide_to_utf8(p));
    return ok;
  } catch (...) {
    return false;
  }
}
