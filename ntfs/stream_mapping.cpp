#include "ntfs/stream_mapping.h"

#include "ntfs/ntfs_names.h"
#include "util/cmd_params.h"

bool stream_sizes_mapped(const stream_mapping& mapping, cmd_params* log, ulong64 record, uint32 type,
                         const std::string& name) {
  if (mapping.sound()) return true;
  if (log) {
    std::string label;
    attribute_type_name(label, type, 1);
    if (!name.empty()) label += ":" + name;
    debug_printf(log, "err: record %llu: %s claims %llu bytes, its runs map %llu; it is not read\n",
                 (unsigned long long)record, label.c_str(), (unsigned long long)mapping.claimed(),
                 (unsigned long long)mapping.mapped);
  }
  return false;
}
