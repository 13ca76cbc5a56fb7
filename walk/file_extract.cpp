// The file front ends, the object-id index readers and the security text by
// path. (Here, in the walking engine's library, because attributes are
// listed through the walker.)
#include "walk/file_extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "disk/write_guard.h"
#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/path_steps.h"
#include "ntfs/volume_path.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/extract_request.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_inputs.h"
#include "ntfs/open_resolve.h"
#include "ntfs/record_dumps.h"
#include "util/cmd_params.h"
#include "util/formatted_text.h"
#include "util/text_case.h"

namespace {

// Stands for "no entry number": a request holding it is looked up by its path, and a lookup that
// leaves it in place counts as failed. An entry number in an NTFS reference has 48 bits, so all 64
// bits set can't clash with a real one.
const ulong64 NONE = ~0ull;
// The named $DATA stream in which Windows keeps the compressed content of a WOF-backed file.
// pntfs_export delivers it in place of the unnamed stream.
const char WOF_STREAM[] = "WofCompressedData";

// The stream name the last step of path asks for of entry, the entry it
// led to ("" for none), by the one rule of volume paths.
std::string wanted_stream(CNtfs* volume, ulong64 entry, const std::wstring& path) {
  if (!volume) return std::string();
  return wide_to_utf8(path_steps::last_step_stream(*volume, entry, volume_path_text(path).last_step()));
}

// Two stream names are one as the volume compares names.
bool same_name(CNtfs* volume, const std::string& a, const std::string& b) {
  // Both names arrive as UTF-8 and are widened first, as the volume's fold compares wide text.
  // Without a volume nothing matches.
  return volume && volume->name_fold().same(utf8_to_wide(a), utf8_to_wide(b));
}

// Read from the non-resident form of the attribute header, so callers test m_non_resident before
// they use this or data_size.
ulong64 initialized_size(const attrib_info& a) { return a.value_u64(AI_NR_INITIALIZED); }
ulong64 data_size(const attrib_info& a) { return a.value_u64(AI_NR_DATA_SIZE); }

// Serves the log lines only: two image files "a" and "b" come out as "a;b".
std::string joined_utf8(const std::vector<std::wstring>& files) {
  std::string out;
  for (const std::wstring& f : files) out += (out.empty() ? "" : ";") + wide_to_utf8(f);
  return out;
}

// The kind of a volume text for the openers: ':' second (0x20), two leading
// backslashes (0x23), else an image (0x21).
int32 name_kind(const std::wstring& name) { return volume_text_kind(name); }

// Opens the volume the request names the way pntfs_export does.
bool open_request_volume(CNtfs*& volume, extract_request& r, cmd_params& opts, bool path_may_name_volume) {
  volume = nullptr;
  bool ok = false;
  // The request's sources have a fixed precedence: image files, then the source, then the drive,
  // where -1 means a volume name is to be used. Only the first one set is tried; a failed opening
  // does not fall back to the next. open_and_resolve keeps the same order.
  if (!r.m_image_files.empty()) {
    debug_printf(&opts, "info: pNTFS vm:%s:0x%llx\n", joined_utf8(r.m_image_files).c_str(),
                 (unsigned long long)r.m_volume_offset);
    ok = open_ntfs_on_disk_images(r.m_image_files, long64(r.m_volume_offset), volume);
  } else if (!r.m_source.empty()) {
    debug_printf(&opts, "info: pNTFS img:%s:0x%llx\n", wide_to_utf8(r.m_source).c_str(),
                 (unsigned long long)r.m_volume_offset);
    ok = open_ntfs_from_source(r.m_source, r.m_volume_offset, volume);
  } else if (r.m_drive == -1) {
    std::wstring text = r.m_volume_name;
    int32 kind = NTFS_SOURCE_IMAGE;
    // The path is looked at only when the caller allows it and no volume name was given; otherwise
    // the volume name decides the kind, even when it is empty.
    if (!text.empty() || !path_may_name_volume || r.m_path.empty()) {
      kind = name_kind(text);
    } else {
      const int32 k = name_kind(r.m_path);
      // A path replaces the empty volume text only when its form shows a volume. "C:\dir\a.txt"
      // has ':' second, so the whole path goes to the opener with that kind; a path of the image
      // kind leaves the text empty.
      if (k != NTFS_SOURCE_IMAGE) {
        text = r.m_path;
        kind = k;
      }
    }
    debug_printf(&opts, "info: pNTFS part:%s, type:%d\n", wide_to_utf8(text).c_str(), kind);
    ok = open_ntfs_by_kind(text, volume, kind);
  } else {
    debug_printf(&opts, "info: pNTFS drv:%d:0x%llx\n", r.m_drive, (unsigned long long)r.m_volume_offset);
    // The sign is tested before the cast, as -2 would otherwise turn into drive 4294967294.
    ok = r.m_drive >= 0 && open_ntfs_on_drive(uint32(r.m_drive), r.m_volume_offset, volume);
  }
  if (!ok) debug_printf(&opts, "err: pNTFS\n");
  return ok;
}

// Opens and resolves the request's path through the open-and-resolve family.
bool open_and_resolve(CNtfs*& volume, ulong64& entry, extract_request& r, cmd_params& opts) {
  // The resolved path and the parent are dropped on return, so r.m_path keeps the caller's text.
  // pntfs_export differs here: it stores the resolved path in the request.
  std::wstring resolved;
  ulong64 parent = 0;
  if (!r.m_image_files.empty())
    return open_disk_images_and_resolve_path(volume, entry, resolved, r.m_image_files, r.m_volume_offset, r.m_path,
                                             true, &opts);
  if (!r.m_source.empty())
    return open_source_and_resolve_path(volume, entry, resolved, r.m_source, r.m_volume_offset, r.m_path, true, &opts);
  // With no drive given, the path alone names both the volume and the file on it.
  if (r.m_drive == -1) return open_path_and_resolve_path(volume, entry, parent, resolved, r.m_path, true, &opts);
  // -1 has been dealt with above, so this refuses the other negative numbers before the cast to
  // unsigned.
  if (r.m_drive < 0) return false;
  return open_drive_and_resolve_path(volume, entry, parent, resolved, uint32(r.m_drive), r.m_volume_offset, r.m_path,
                                     true, &opts);
}

// The metadata report: path, volume and record location, then each
// attribute's report.
void write_report(std::ostream& out, const std::wstring& path, CNtfs* volume, ulong64 entry,
                  const std::vector<attrib_info>& attrs) {
  out << wide_to_utf8(path) << "\n\n";
  out << "Misc stats:\n";
  out << formatted_text("  cluster size:         0x%08x\n", uint32(volume->m_cluster_size));
  out << formatted_text("  sectors/cluster:      0x%08x\n", volume->m_sectors_per_cluster);
  ulong64 lcn = 0;
  uint32 within = 0;
  // The location lines, the partition start among them, are left out when the record's place can't
  // be found; the attribute reports still follow.
  if (volume->get_lcn_for_inode(entry, lcn, within)) {
    out << formatted_text("  MFT entry LCN:offset: 0x%08llx:0x%04x [%llu:%u]\n", (unsigned long long)lcn, within,
                          (unsigned long long)lcn, within);
    const ulong64 start = volume->m_volume_offset;
    // A sector size of zero prints 0 sectors instead of dividing by it. A start of 0x100000 bytes
    // with 512-byte sectors prints as 0x800 sectors.
    const uint32 bps = volume->get_bytes_per_sector();
    out << formatted_text("  start of partition:   0x%012llx bytes [0x%llx sectors]\n", (unsigned long long)start,
                          (unsigned long long)(bps ? start / bps : 0));
  }
  out << "\n";
  for (const attrib_info& a : attrs) {
    write_file_record_report(a, out, volume);
    out << "\n";
  }
}

// The report file of the request, made new beside the data (nothing when no
// report is asked or the entry has no attributes). False, with the request's
// refusal, when the file exists (the source among them); one that only
// cannot be made (no such folder) is done without, as the data is what was
// asked for.
bool open_report(output_file_stream& report, extract_request& r, CNtfs* volume, const std::vector<attrib_info>& attrs,
                 cmd_params& opts) {
  // True means "go on", not "a report is open": report_and_deliver asks the stream itself whether
  // it has a file to write to.
  if (r.m_report_path.empty() || attrs.empty()) return true;
  write_guard guard;
  // The guard must know the volume's inputs before create runs, since create gets it to check the
  // new path against them.
  add_volume_inputs(guard, volume);
  const std::string path = path_bytes_from_wide(r.m_report_path);
  std::string why;
  // errno is read right after create fails, so no call may come between the two. EEXIST and EPERM
  // end the request with a refusal; another error, such as ENOENT for a missing folder, lets the
  // delivery go on without a report.
  if (report.file().create(path, guard, path, why) || (errno != EEXIST && errno != EPERM)) return true;
  r.m_refusal = why;
  debug_printf(&opts, "err: %s\n", r.m_refusal.c_str());
  return false;
}

// Writes the report (when one was made) and delivers the first match. A
// delivery that fails takes back the empty report; a digest-named file's
// report is written first, as the delivery moves it beside the data.
template <typename Fn>
bool report_and_deliver(CNtfs* volume, const std::vector<attrib_info>& attrs, extract_request& r, ulong64 entry,
                        cmd_params& opts, Fn deliver_fn) {
  output_file_stream report;
  // The report is opened before the delivery, so a refused report path stops the request before
  // any data is written.
  if (!open_report(report, r, volume, attrs, opts)) return false;
  // Kept in a variable because the digest branch closes the file, after which is_open could no
  // longer tell whether a report had been made.
  const bool reported = report.file().is_open();
  if (reported && r.m_digest_name) {
    write_report(report, r.m_path, volume, entry, attrs);
    report.file().close();
  }
  if (!deliver_fn()) {
    report.file().remove_if_unused();
    return false;
  }
  // Without a digest name the report is filled only after the data went out, so a failed delivery
  // finds it still empty and can take it back.
  if (reported && !r.m_digest_name) write_report(report, r.m_path, volume, entry, attrs);
  return true;
}

// Sends one attribute to the request's destination: standard output first, then the caller's
// stream, then a file. number is the entry's modification time from $STANDARD_INFORMATION and is
// used only by the digest-named export.
bool deliver(CNtfs* volume, attrib_info& a, extract_request& r, ulong64 number, cmd_params& opts) {
  const bool raw = r.m_use_allocated != 0, sort = r.m_sort_runs != 0;
  if (r.m_to_stdout) return export_attribute_to_stdout(volume, a, raw, sort, opts);
  // A request for a stream with no stream set fails here; it does not fall through to the output
  // file.
  if (r.m_to_stream) {
    return r.m_out_stream &&
           export_attribute_with_progress(*r.m_out_stream, volume, a, raw, sort, r.m_show_progress, opts);
  }
  if (r.m_out_path.empty()) return false;
  if (r.m_digest_name) {
    return export_attribute_to_file_w(r.m_out_path.c_str(), r.m_report_path.empty() ? nullptr : r.m_report_path.c_str(),
                                      volume, a, raw, sort, number, opts);
  }
  std::string why;
  // The report argument is null because report_and_deliver writes the report itself in this case;
  // only the digest-named export above is given the report's path.
  if (export_attribute_with_report_w(r.m_out_path.c_str(), nullptr, volume, a, raw, sort, opts, why)) return true;
  // A reason is passed on as the request's refusal only when the export gave one; other failures
  // just return false and leave m_refusal alone.
  if (!why.empty()) {
    r.m_refusal = why;
    debug_printf(&opts, "err: %s\n", why.c_str());
  }
  return false;
}

// Records where the data starts, in bytes from the start of the volume: a first run at cluster 100
// with 4096-byte clusters gives 409600. It stays 0 for a resident value, an empty run list or a
// sparse first run, which have no such place on disk. The volume's own offset in its disk or image
// is not added.
void set_data_offset(extract_request& r, const attrib_info& a, CNtfs* volume) {
  r.m_data_offset = 0;
  if (a.m_non_resident && !a.m_runs.empty() && !a.m_runs[0].m_sparse)
    r.m_data_offset = a.m_runs[0].m_lcn * ulong64(volume->m_cluster_size);
}

// The first-match walk of extract_file_by_path and find_inode_export.
bool deliver_first_match(CNtfs* volume, std::vector<attrib_info>& attrs, extract_request& r, ulong64 entry,
                         cmd_params& opts) {
  const std::string wanted = wanted_stream(volume, entry, r.m_path);
  ulong64 number = 0;
  // The time is gathered in a pass of its own, so it is known before a match is delivered whatever
  // the order of the list. Without $STANDARD_INFORMATION it stays 0 and the delivery still goes
  // on, whereas pntfs_export gives up.
  for (const attrib_info& a : attrs) {
    if (a.m_type == ATTR_STANDARD_INFORMATION) {
      number = a.si_modify_time();
      break;
    }
  }
  // The first match settles the result: its delivery is returned as it is, and a failure does not
  // lead to a try with a later attribute.
  for (attrib_info& a : attrs) {
    // An index can be delivered only when the path asks for it by name, such as a directory's
    // "$I30"; without a wanted name index attributes are passed over.
    if (a.m_type == ATTR_INDEX_ALLOCATION && !a.m_name.empty() && !wanted.empty() &&
        same_name(volume, a.m_name, wanted))
      return deliver(volume, a, r, number, opts);
    if (a.m_type != ATTR_DATA) continue;
    if (wanted.empty()) {
      set_data_offset(r, a, volume);
      return deliver(volume, a, r, number, opts);
    }
    if (!a.m_name.empty() && same_name(volume, a.m_name, wanted)) return deliver(volume, a, r, number, opts);
  }
  debug_printf(&opts, "err: nothing to deliver\n");
  return false;
}

// Reads the entry's record (its fix-ups checked) and lists its attributes;
// each failure is logged.
bool read_entry_attributes(CNtfs* volume, ulong64 entry, std::vector<attrib_info>& attrs, cmd_params& opts) {
  byte_array record;
  ulong64 position = 0;
  // The bytes read here are not used further. The read serves as a check that the record is sound
  // before its attributes are listed from the entry number.
  if (!volume->read_file_record(entry, record, position)) {
    debug_printf(&opts, "err: fixup: 0x%llx\n", (unsigned long long)entry);
    return false;
  }
  if (!volume->get_attributes(entry, attrs)) {
    debug_printf(&opts, "err: categorize: 0x%llx\n", (unsigned long long)entry);
    return false;
  }
  return true;
}

}  // namespace

bool extract_file_by_path(extract_request& r, cmd_params& opts) {
  if (r.m_out_stream && !r.m_out_stream->good()) return false;
  CNtfs* raw = nullptr;
  ulong64 entry = NONE;
  const bool ok = open_and_resolve(raw, entry, r, opts);
  // Ownership is taken before the result is tested, so a volume that opened but whose path did not
  // resolve is freed too.
  std::unique_ptr<CNtfs> volume(raw);
  if (!ok || entry == NONE) return false;
  std::vector<attrib_info> attrs;
  if (!volume->get_attributes(entry, attrs)) return false;
  // The lambda holds references to locals, which is sound because report_and_deliver calls it
  // before returning and does not keep it.
  return report_and_deliver(volume.get(), attrs, r, entry, opts,
                            [&]() { return deliver_first_match(volume.get(), attrs, r, entry, opts); });
}

bool find_inode_export(extract_request& r, cmd_params& opts) {
  if (r.m_out_stream && !r.m_out_stream->good()) {
    debug_printf(&opts, "err: out stream bad\n");
    return false;
  }
  CNtfs* raw = nullptr;
  ulong64 entry = r.m_entry;
  // An entry number given by the caller skips the path lookup, so only the volume has to be
  // opened. The path then still supplies the wanted stream name and the report's heading.
  if (entry == NONE) {
    if (!r.m_image_files.empty())
      debug_printf(&opts, "info: find inode vm:%s:0x%llx\n", joined_utf8(r.m_image_files).c_str(),
                   (unsigned long long)r.m_volume_offset);
    else if (!r.m_source.empty())
      debug_printf(&opts, "info: find inode img:%s:0x%llx\n", wide_to_utf8(r.m_source).c_str(),
                   (unsigned long long)r.m_volume_offset);
    else if (r.m_drive != -1)
      debug_printf(&opts, "info: find inode drv#%d:0x%llx\n", r.m_drive, (unsigned long long)r.m_volume_offset);
    else
      debug_printf(&opts, "info: find inode file:#%s\n", wide_to_utf8(r.m_path).c_str());
    const bool ok = open_and_resolve(raw, entry, r, opts);
    if (!ok || entry == NONE) {
      // No owner exists yet at this point, so a volume left open by a failed lookup has to be
      // deleted by hand.
      delete raw;
      debug_printf(&opts, "err: find inode\n");
      return false;
    }
  } else if (!open_request_volume(raw, r, opts, false)) {
    return false;
  }
  std::unique_ptr<CNtfs> volume(raw);
  std::vector<attrib_info> attrs;
  if (!read_entry_attributes(volume.get(), entry, attrs, opts)) return false;
  return report_and_deliver(volume.get(), attrs, r, entry, opts,
                            [&]() { return deliver_first_match(volume.get(), attrs, r, entry, opts); });
}

// Exports from a volume that belongs to the caller. One passed in is used as it is; a null one is
// opened here and handed back, and it stays open on return even when a later step fails, so the
// caller must release it. Besides the data, the call fills opts.m_file_info and the offset and WOF
// fields of the request.
bool pntfs_export(CNtfs*& volume, extract_request& r, cmd_params& opts) {
  if (r.m_out_stream && !r.m_out_stream->good()) {
    debug_printf(&opts, "err: out stream bad\n");
    return false;
  }
  if (!volume && !open_request_volume(volume, r, opts, true)) return false;
  ulong64 entry = r.m_entry;
  if (entry == NONE) {
    debug_printf(&opts, "info: find inode %s\n", wide_to_utf8(r.m_path).c_str());
    ulong64 parent = 0;
    std::wstring resolved;
    std::wstring path = r.m_path;
    if (!resolve_path(entry, parent, resolved, volume, path, true, &opts) || entry == NONE) {
      debug_printf(&opts, "err: find inode\n");
      return false;
    }
    // Must come before wanted_stream, which takes the stream name from this path; the report
    // prints it as well.
    r.m_path = resolved;
  } else {
    debug_printf(&opts, "info: inode %s\n", wide_to_utf8(r.m_path).c_str());
  }
  const std::string wanted = wanted_stream(volume, entry, r.m_path);
  std::vector<attrib_info> attrs;
  if (!read_entry_attributes(volume, entry, attrs, opts)) return false;
  // A reference into opts, so the caller sees these values afterwards. They are written while the
  // attributes are scanned, so the times may be set even when the export then fails.
  file_info& current = opts.m_file_info;
  current.m_index_number = entry;
  current.m_mft_flag_1 = true;

  ulong64 number = 0;
  attrib_info* chosen = nullptr;
  attrib_info* wof = nullptr;
  // The list is scanned to its end, so a later match replaces an earlier one, unlike in
  // deliver_first_match. chosen and wof point into attrs, which must not be changed while they are
  // in use.
  for (attrib_info& a : attrs) {
    if (a.m_type == ATTR_STANDARD_INFORMATION) {
      number = a.si_modify_time();
      current.m_created_time = a.si_create_time();
      current.m_modified_time = a.si_modify_time();
      current.m_changed_time = a.si_mft_change_time();
      current.m_accessed_time = a.si_access_time();
    } else if (a.m_type == ATTR_INDEX_ALLOCATION && !a.m_name.empty()) {
      if (!wanted.empty() && same_name(volume, a.m_name, wanted)) chosen = &a;
    } else if (a.m_type == ATTR_DATA) {
      if (!wanted.empty()) {
        if (!a.m_name.empty() && same_name(volume, a.m_name, wanted)) chosen = &a;
      } else if (a.m_name.empty()) {
        chosen = &a;
      } else if (a.m_name == WOF_STREAM) {
        wof = &a;
      }
    }
  }
  // A modification time of zero, or no $STANDARD_INFORMATION at all, ends the export just as a
  // missing stream does. A WOF stream alone is not enough: the unnamed stream must be there as
  // well.
  if (number == 0 || !chosen) {
    debug_printf(&opts, "err: nothing to deliver\n");
    return false;
  }
  r.m_data_offset = 0;
  if (chosen->m_non_resident && !chosen->m_runs.empty()) {
    current.m_size = initialized_size(*chosen);
    if (!chosen->m_runs[0].m_sparse) r.m_data_offset = chosen->m_runs[0].m_lcn * ulong64(volume->m_cluster_size);
  } else {
    // Taken for resident values and also for a non-resident attribute without runs, where the size
    // is that of whatever resident value is held.
    current.m_size = chosen->m_resident_value.size();
  }
  if (wof && wof->m_non_resident && !wof->m_runs.empty()) {
    r.m_wof_found = 1;
    r.m_wof_data_offset = wof->m_runs[0].m_sparse ? 0 : wof->m_runs[0].m_lcn * ulong64(volume->m_cluster_size);
    const ulong64 init = initialized_size(*wof), size = data_size(*wof);
    // The larger of the two sizes, except that an initialized size of 0 gives 0. Initialized 4096
    // with data 5000 gives 5000, 5000 with 4096 gives 5000, and 0 with 4096 gives 0.
    r.m_wof_size = (init != 0 && size > init) ? size : init;
    // From here on the stored WOF bytes are what is delivered, while m_data_offset and
    // current.m_size still describe the unnamed stream.
    if (wanted.empty()) chosen = wof;
  }
  return report_and_deliver(volume, attrs, r, entry, opts, [&]() { return deliver(volume, *chosen, r, number, opts); });
}

// ---- object-id index ----

namespace {

// The sum is 16 bytes of entry header, 16 of object id, 8 of reference and 3 times 16 for the
// other ids.
const uint32 OBJID_ENTRY_SIZE = 88;  // header, object id, reference and three ids
// The birth volume id fills bytes 40 to 55, between the reference and this id.
const uint32 OBJID_BIRTH_OBJECT_ID = 56;
const uint32 OBJID_REFERENCE = 32;

// Every entry of one index node: from first to end (offsets from node).
template <typename Fn>
bool walk_objid_node(byte_span node, ulong64 first, ulong64 end, Fn fn) {
  ulong64 at = first;
  while (at < end) {
    // Cutting the span at end keeps the length check below within the node, whatever length the
    // entry claims.
    const byte_span e = node.from(at).first(end - at);
    const uint32 length = e.u16(IE_LENGTH);
    // A length below the header size, zero included, would keep the loop from moving on properly;
    // the last entry only closes the node and holds no object id. Either one, or an entry running
    // past the end, finishes this node but not the whole walk.
    if (length < IE_HEADER_SIZE || (e.u16(IE_FLAGS) & IE_FLAG_LAST) || !e.has(0, length)) break;
    // Entries too short for the full layout are stepped over, so fn may read up to byte 88 without
    // checks of its own. True from fn goes up through the callers as "stop".
    if (length >= OBJID_ENTRY_SIZE && fn(e.first(length))) return true;
    at += length;
  }
  return false;
}

template <typename Fn>
bool walk_objid_header(byte_span bytes, uint32 header_at, Fn fn) {
  // The node's offsets count from its header and not from the start of the block, so the span is
  // cut there first.
  const byte_span header = bytes.from(header_at);
  if (!header.has(0, 16)) return false;
  // The size stated in the node is capped at the bytes really held, so a damaged size can't lead
  // past the buffer.
  return walk_objid_node(header, header.u32(NODE_FIRST_ENTRY),
                         std::min<ulong64>(header.u32(NODE_TOTAL_SIZE), header.size()), fn);
}

// fn(entry bytes) over every entry of \$Extend\$ObjId's "$O" index, the root
// first, then each allocation block; stops when fn returns true.
template <typename Fn>
bool for_each_objid_entry(CNtfs* volume, cmd_params& opts, Fn fn) {
  if (!volume || !volume->is_valid()) return false;
  std::wstring path = L"\\$Extend\\$ObjId", resolved;
  ulong64 entry = 0, parent = 0;
  if (!resolve_path(entry, parent, resolved, volume, path, false, &opts) || entry == NONE) return false;
  std::vector<attrib_info> list;
  if (!volume->get_attributes(entry, list)) return false;
  for (const attrib_info& a : list) {
    if (a.m_name != "$O") continue;
    if (a.m_type == ATTR_INDEX_ROOT) {
      if (walk_objid_header(byte_span(a.m_resident_value), ROOT_NODE_HEADER, fn)) return true;
    } else if (a.m_type == ATTR_INDEX_ALLOCATION) {
      // The block walk goes on while its callback returns true, the reverse of fn, hence the
      // negation. A block without the "INDX" signature is passed over and the walk continues.
      const bool walked = volume->walk_index_blocks(a.m_runs, &opts, [&](ulong64, byte_span block) {
        return !(block.matches(0, "INDX", 4) && walk_objid_header(block, INDX_NODE_HEADER, fn));
      });
      if (!walked) return true;
    }
  }
  return false;
}

}  // namespace

bool read_object_id_index(std::vector<objid_entry>& entries, CNtfs* volume, cmd_params& opts) {
  entries.clear();
  // The walk's own result is ignored: this callback never asks to stop, so success is judged by
  // whether an entry was gathered. Entries that fill refuses are left out.
  for_each_objid_entry(volume, opts, [&](byte_span e) {
    objid_entry o;
    if (o.fill(e.data(), uint32(e.size()), 0)) entries.push_back(o);
    return false;
  });
  return !entries.empty();
}

bool find_object_id_owner(CNtfs* volume, const byte object_id[16], ulong64& entry, ushort16& sequence,
                          cmd_params& opts) {
  // Both outputs are cleared first, so a search without a match leaves zeros and not old values.
  entry = 0;
  sequence = 0;
  if (!object_id) return false;
  return for_each_objid_entry(volume, opts, [&](byte_span e) {
    // Either the current object id or the birth object id may match, and the first such entry in
    // index order wins. The compare ends at byte 72 at most, within the 88 that each entry passed
    // here has.
    if (std::memcmp(e.data() + IE_KEY, object_id, 16) != 0 &&
        std::memcmp(e.data() + OBJID_BIRTH_OBJECT_ID, object_id, 16) != 0)
      return false;
    const ulong64 reference = e.u64(OBJID_REFERENCE);
    // The low 48 bits are the entry number and the high 16 the sequence: 0x0003000000000029 gives
    // entry 41 with sequence 3.
    entry = reference & 0xFFFFFFFFFFFFull;
    sequence = ushort16(reference >> 48);
    return true;
  });
}

// ---- security text ----

bool print_security_text_by_path(const std::string& path, uint32 security_id, std::ostream& out, cmd_params& opts) {
  if (path.empty()) return false;
  const std::wstring wide = utf8_to_wide(path);
  CNtfs* raw = nullptr;
  if (!open_ntfs_by_kind(wide, raw, volume_text_kind(wide))) return false;
  std::unique_ptr<CNtfs> volume(raw);
  return print_security_id(volume.get(), security_id, &out, opts);
}
