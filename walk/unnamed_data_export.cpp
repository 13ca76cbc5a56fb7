// The export of an inode's first unnamed $DATA and the byte sums of a file's
// content. (Defined in the walking engine's library because the attributes
// are listed through its parser, CNtfs::get_attributes.)
#include <ostream>
#include <sstream>
#include <vector>

#include "fileio/streams.h"
#include "ntfs/attribute_export.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "time/jx_time.h"
#include "util/cmd_params.h"

namespace {

const uint32 ATTR_TYPE_DATA = 0x80;

// The first unnamed $DATA of inode's attributes into attr.
bool find_unnamed_data(CNtfs& volume, ulong64 inode, attrib_info& attr) {
  std::vector<attrib_info> list;
  if (!volume.get_attributes(inode, list)) return false;
  for (attrib_info& a : list) {
    if (a.m_type == ATTR_TYPE_DATA && a.m_name.empty()) {
      attr = std::move(a);
      return true;
    }
  }
  return false;
}

}  // namespace

bool export_default_data(std::ostream& out, CNtfs* volume, ulong64 inode, bool use_allocated, bool sort_runs,
                         bool include_slack, cmd_params& opts) {
  attrib_info attr;
  if (!volume || !find_unnamed_data(*volume, inode, attr)) return false;
  std::ostringstream scratch;
  std::string unused;
  return volume->export_attribute(attr, out, scratch, use_allocated, sort_runs, include_slack, false, unused, opts);
}

bool CNtfs::export_unnamed_data(ulong64 inode, std::ostream& out, bool use_allocated, bool sort_runs,
                                cmd_params& opts) {
  return export_default_data(out, this, inode, use_allocated, sort_runs, false, opts);
}

bool sum_inode_content(CNtfs* volume, uni::fileio_stats& stats, ulong64 inode) {
  stats.clear_counters();
  if (!volume) return false;
  cmd_params opts(jx::time::now().m_filetime, false);
  std::ostream* stream = stats.get_stream();
  if (!stream) return false;
  if (!export_default_data(*stream, volume, inode, true, true, true, opts)) return false;
  stats.close_stream();
  return true;
}

bool sum_file_content_at_path(CNtfs* volume, uni::fileio_stats& stats, ulong64& inode, std::wstring path) {
  stats.clear_counters();
  if (!volume) return false;
  ulong64 parent = 0;
  std::wstring resolved;
  if (!resolve_path(inode, parent, resolved, volume, path, false, nullptr)) return false;
  return sum_inode_content(volume, stats, inode);
}
