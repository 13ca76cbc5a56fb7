/*
 * Turns the entries of a folder into compact tree items: a label in a text buffer the items share,
 * some fixed fields, and a whole record only where the label cannot give the names back. The
 * gathering takes the index's entries first, then the children placed by their records; it reads
 * each one, packs an item for each name and stream, and finally ranks the new items as one batch.
 * tree_item_record and tree_item_place rebuild a record or a sort key from fields and label, so
 * the label format and these two readers must change together.
 */
#include "gui/tree_items.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/text_case.h"

namespace {
// The low 48 bits of a file reference are the entry number, the high 16 its sequence number:
// 0x0005000000000020 gives entry 32.
const ulong64 entry_mask = 0xFFFFFFFFFFFFull;
}

const char* const tree_placeholder_label = "<unprocessed children>";

// Each part between backslashes is appended after a slash: "a\b" gives "[root]/a/b", an empty path
// just "[root]". A trailing backslash adds nothing, as the loop ends once from reaches the size.
std::wstring tree_path_text(const std::wstring& path) {
  std::wstring text = L"[root]";
  size_t from = 0;
  while (from < path.size()) {
    size_t end = path.find(L'\\', from);
    if (end == std::wstring::npos) end = path.size();
    text += L'/';
    text.append(path, from, end - from);
    from = end + 1;
  }
  return text;
}

void append_tree_item_label(std::string& label, const std::string& name, const file_entry_info& record) {
  label += name;
  label += " (";
  label += std::to_string(record.m_entry & entry_mask);
  label += ')';
  // A deleted reparse point gets no arrow, which matches its icon: tree_item_record looks for a
  // target only under the link icon.
  if (!record.m_is_deleted && record.m_is_reparse) {
    label += " -> ";
    label += record.m_link_target;
  }
}

std::string tree_item_label(const std::string& name, const file_entry_info& record) {
  std::string label;
  append_tree_item_label(label, name, record);
  return label;
}

std::string_view tree_item_data::label() const {
  // substr throws when the start lies past the end, so such an offset gives an empty label
  // instead.
  if (!text || label_at > text->size()) return std::string_view();
  return std::string_view(*text).substr(label_at, label_length);
}

bool read_tree_entry(CNtfs& volume, ulong64 entry, const name_folder& folder, file_entry_info& info) {
  info.reset();
  byte_array record;
  ulong64 position = 0;
  if (!volume.read_file_record(entry, record, position) || !is_valid_file_record(record.data(), uint32(record.size())))
    return false;
  const uint32 length = uint32(record.size());
  if (!fill_file_entry_from_record(volume, record.data(), length, entry, info, folder)) return false;
  // The tree shows every name of the entry in this folder, the DOS names
  // too.
  dir_entry_map names;
  // The names the fill left are replaced by those collected for this folder. When none is
  // collected the read still succeeds, but with m_names empty add_entry_items makes no item.
  info.m_names.clear();
  info.m_first_name.clear();
  if (volume.collect_file_names(names, entry, record.data(), length, true, folder)) {
    for (const auto& kv : names) {
      info.m_names.emplace_back();
      filename_info::fill(kv.second, info.m_names.back(), 0);
    }
    info.m_first_name = names.begin()->second.m_wname;
  }
  info.m_entry = entry;
  info.m_parent = folder.m_entry;
  info.m_location = volume.get_disk() ? position : 0;
  info.m_name = info.m_first_name;
  return true;
}

namespace {

std::atomic<uint32> last_batch(0);

uint32 new_batch() {
  // The counter is atomic, so gatherings on different threads get different numbers. When it wraps
  // from 0xFFFFFFFF to 0 the loop steps on to 1, and 0 is never handed out.
  uint32 batch = ++last_batch;
  while (batch == 0) batch = ++last_batch;
  return batch;
}

// Whether the first length bytes of label read back as name.
bool reads_back(std::string_view label, size_t length, const std::wstring& name) {
  std::wstring back;
  return length <= label.size() && utf8_to_wide(std::string(label.substr(0, length))) == name;
}

// Appends one item of record whose label is label (its name the first
// name_length bytes of it, its first name the first first_length) to out,
// its label to text (a fresh text when this one would outgrow the 32-bit
// offsets). full is the item's whole record, kept when the name does not
// read back from the label.
void add_item(std::vector<tree_item_data>& out, std::shared_ptr<std::string>& text, uint32 batch,
              const std::string& label, size_t name_length, size_t first_length, const file_entry_info& full,
              tree_icon icon, bool placeholder) {
  // Items already made keep the old text alive through their own shared pointer, so starting a new
  // one does not disturb them.
  if (text->size() + label.size() > 0xFFFFFFFFull) text = std::make_shared<std::string>();
  tree_item_data item;
  item.text = text;
  // The label is held as an offset, not a pointer: later appends may move the string's storage,
  // and label() still finds its bytes.
  item.label_at = uint32(text->size());
  item.label_length = uint32(label.size());
  text->append(label);
  tree_item_fields& f = item.fields;
  f.entry = full.m_entry;
  for (int i = 0; i < 4; ++i) f.fn_times[i] = full.m_fn_times[i];
  f.name_length = uint32(name_length);
  f.first_length = uint32(first_length);
  f.batch = batch;
  f.icon = icon;
  f.is_dir = full.m_is_dir != 0;
  f.is_deleted = full.m_is_deleted != 0;
  f.is_reparse = full.m_is_reparse != 0;
  item.placeholder = placeholder;
  // The toolkit's label ends at a NUL: a name holding one does not read
  // back from it either.
  if (label.find('\0') != std::string::npos || !reads_back(label, name_length, full.m_name) ||
      !reads_back(label, first_length, full.m_first_name))
    item.record.reset(new file_entry_info(full));
  out.push_back(std::move(item));
}

void add_entry_items(std::vector<tree_item_data>& out, std::shared_ptr<std::string>& text, uint32 batch,
                     const file_entry_info& record) {
  // The record of each item as the window knows it; only what differs from
  // the entry's changes from one item to the next.
  file_entry_info shown;
  shown.m_entry = record.m_entry;
  shown.m_parent = record.m_parent;
  shown.m_is_dir = record.m_is_dir;
  shown.m_is_deleted = record.m_is_deleted;
  shown.m_is_reparse = record.m_is_reparse;
  shown.m_link_target = record.m_link_target;
  std::string label;
  for (const filename_info& fn : record.m_names) {
    shown.m_first_name = fn.m_wname;
    shown.m_name = fn.m_wname;
    // The name's own four times.
    const byte_span body(fn.m_file_name, FILE_NAME_COPY);
    shown.m_fn_times[0] = body.u64(FN_CREATE_TIME);
    shown.m_fn_times[1] = body.u64(FN_MODIFY_TIME);
    shown.m_fn_times[2] = body.u64(FN_MFT_CHANGE_TIME);
    shown.m_fn_times[3] = body.u64(FN_ACCESS_TIME);
    const std::string name = wide_to_utf8(fn.m_wname);
    label.clear();
    append_tree_item_label(label, name, shown);
    // The order of the tests decides: a deleted folder shows as deleted, and a live folder that is
    // a reparse point as a link.
    tree_icon icon = tree_icon::file;
    if (shown.m_is_deleted)
      icon = tree_icon::deleted;
    else if (shown.m_is_reparse)
      icon = tree_icon::link;
    else if (shown.m_is_dir)
      icon = tree_icon::folder;
    // Folders get a placeholder, deleted ones too, but reparse points do not.
    add_item(out, text, batch, label, name.size(), name.size(), shown, icon, shown.m_is_dir && !shown.m_is_reparse);
  }
  // A stream's label starts with the entry's first name, so an entry without names gets no stream
  // items.
  if (record.m_streams.empty() || record.m_names.empty()) return;
  const std::string name = wide_to_utf8(record.m_first_name);
  shown.m_first_name = record.m_first_name;
  // The loop above left the last name's times in shown; streams carry the entry's own.
  for (int i = 0; i < 4; ++i) shown.m_fn_times[i] = record.m_fn_times[i];
  for (const std::wstring& stream : record.m_streams) {
    shown.m_name = record.m_name + L":" + stream;
    label = name + ":" + wide_to_utf8(stream);
    // Taken before the number is added: stream "s" of "a.txt" in entry 40 gives "a.txt:s (40)",
    // with a name length of 7 and a first name length of 5.
    const size_t name_length = label.size();
    label += " (" + std::to_string(record.m_entry & entry_mask) + ")";
    add_item(out, text, batch, label, name_length, name.size(), shown, tree_icon::stream, false);
  }
}

// The place of an item of out, its first name and lower-cased first name
// appended to names and lowered (their offsets into them in at).
void place_text(const tree_item_data& item, std::wstring& names, std::wstring& lowered, size_t& at, size_t& length) {
  std::wstring name, low;
  if (item.record) {
    name = item.record->m_first_name;
    low = name;
    to_lower_w(low);
  } else {
    // Its views point at this function's local strings, so only the two strings are used and the
    // place is dropped.
    listing_place ignored;
    tree_item_place(item.fields, item.label(), name, low, ignored);
  }
  // One offset and length serve both buffers, which holds only as long as lower-casing keeps a
  // name's length.
  at = names.size();
  length = name.size();
  names += name;
  lowered += low;
}

// Ranks out's items from from on in the tree order, as one batch.
void rank_items(std::vector<tree_item_data>& out, size_t from) {
  if (from >= out.size()) return;
  const size_t n = out.size() - from;
  std::wstring names, lowered;
  std::vector<std::pair<size_t, size_t>> spans(n);
  for (size_t i = 0; i < n; ++i) place_text(out[from + i], names, lowered, spans[i].first, spans[i].second);
  // The views are taken only now that both buffers are complete: an append could move the storage
  // and leave earlier views dangling.
  std::vector<listing_place> places(n);
  for (size_t i = 0; i < n; ++i) {
    const tree_item_fields& f = out[from + i].fields;
    places[i].name = std::wstring_view(names).substr(spans[i].first, spans[i].second);
    places[i].lowered = std::wstring_view(lowered).substr(spans[i].first, spans[i].second);
    places[i].entry = f.entry;
    places[i].is_dir = f.is_dir;
  }
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Only indexes are sorted; the items stay where they are in out and receive their rank as a
  // field.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return listing_place_after(places[b], places[a]); });
  uint32 rank = 0;
  for (size_t i = 0; i < n; ++i) {
    // Items that compare equal share a rank, and the next one skips ahead: places a, b, b, c get
    // 0, 1, 1, 3. An entry's streams have equal places and so share one rank.
    if (i > 0 && listing_place_after(places[order[i]], places[order[i - 1]])) rank = uint32(i);
    out[from + order[i]].fields.rank = rank;
  }
}

}  // namespace

// glibc may keep freed memory for reuse; this asks it to return what it can to the system.
void release_free_pages() { malloc_trim(0); }

// Reverses the packing done by add_item. It suits items without a record of their own, since for
// the others the label does not give the names back. The parent comes from the caller because the
// fields do not hold it, and whatever is not set here stays as reset() leaves it.
void tree_item_record(const tree_item_fields& fields, std::string_view label, ulong64 parent, file_entry_info& record) {
  record.reset();
  record.m_entry = fields.entry;
  record.m_parent = parent;
  record.m_is_dir = fields.is_dir;
  record.m_is_deleted = fields.is_deleted;
  record.m_is_reparse = fields.is_reparse;
  for (int i = 0; i < 4; ++i) record.m_fn_times[i] = fields.fn_times[i];
  const std::string_view name = label.substr(0, fields.name_length);
  record.m_name = utf8_to_wide(std::string(name));
  record.m_first_name = utf8_to_wide(std::string(name.substr(0, fields.first_length)));
  // A reparse point's label ends "name (N) -> target".
  const size_t arrow = label.find(") -> ", name.size());
  // The search starts after the name, so a ") -> " inside the name is not taken for the arrow. In
  // "x (7) -> y" the arrow is found at 4, and skipping its 5 characters leaves "y".
  if (fields.icon == tree_icon::link && arrow != std::string_view::npos)
    record.m_link_target = std::string(label.substr(arrow + 5));
}

void tree_item_place(const tree_item_fields& fields, std::string_view label, std::wstring& name, std::wstring& lowered,
                     listing_place& place) {
  const std::string_view text = label.substr(0, std::min<size_t>(fields.first_length, fields.name_length));
  name = utf8_to_wide(std::string(text));
  lowered = name;
  to_lower_w(lowered);
  // These are views into the caller's name and lowered, which must outlive place and stay
  // unchanged while it is used.
  place.name = name;
  place.lowered = lowered;
  place.entry = fields.entry;
  place.is_dir = fields.is_dir;
}

// The items are appended as a batch of their own; those already in out keep their ranks.
void gather_entry_items(std::vector<tree_item_data>& out, const file_entry_info& record) {
  const size_t from = out.size();
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  add_entry_items(out, text, new_batch(), record);
  rank_items(out, from);
}

bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, ulong64& current, ulong64& total) {
  std::atomic<ulong64> shared_current(0), shared_total(0);
  const bool gathered = gather_directory_items(out, volume, directory, entries, shared_current, shared_total, nullptr);
  // The plain counters are set only after the gathering ends, so they cannot show progress while
  // it runs.
  current = shared_current;
  total = shared_total;
  return gathered;
}

bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running) {
  if (entries.empty()) {
    total = 0;
    current = 0;
    return false;
  }
  // With no placed children nothing can be added to this list, so it is dropped.
  std::vector<ulong64> omitted;
  return gather_directory_items(out, volume, directory, entries, std::vector<ulong64>(), omitted, current, total,
                                running);
}

bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, const std::vector<ulong64>& placed,
                            std::vector<ulong64>& omitted, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running) {
  omitted.clear();
  // A child that is both listed and placed counts twice here and twice in current, so a full run
  // ends with the two equal.
  total = entries.size() + placed.size();
  current = 0;
  if (entries.empty() && placed.empty()) return false;
  const ulong64 self = directory & entry_mask;
  // Which names of a child lie in the folder: by the folder's record.
  const name_folder folder = volume.folder_of(self);
  const size_t from = out.size();
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  const uint32 batch = new_batch();
  // Several index entries can name one record, such as a long and a DOS name. The first brings in
  // every name the record has in this folder, so later ones are skipped.
  std::set<ulong64> taken;
  file_entry_info scratch;
  // A stop in the first loop must also skip the second: with taken incomplete, children the index
  // does list would be reported as omitted.
  bool whole = true;
  for (const auto& kv : entries) {
    if (running && !running->load()) {
      whole = false;
      break;
    }
    const indx_entry& e = kv.second;
    const ulong64 entry = e.entry();
    // The order of the tests matters. An invalid index entry never reaches taken, so a placed
    // child with the same number is still read below; a record that fails to read is taken and not
    // tried again.
    if (e.m_valid && entry != self && taken.insert(entry).second && read_tree_entry(volume, entry, folder, scratch))
      add_entry_items(out, text, batch, scratch);
    ++current;
  }
  // The children the index omits: every valid entry, whichever name it
  // carries, lists its record.
  for (size_t i = 0; whole && i < placed.size(); ++i) {
    if (running && !running->load()) {
      whole = false;
      break;
    }
    const ulong64 entry = placed[i] & entry_mask;
    if (entry != self && taken.insert(entry).second && read_tree_entry(volume, entry, folder, scratch)) {
      add_entry_items(out, text, batch, scratch);
      omitted.push_back(entry);
    }
    ++current;
  }
  std::sort(omitted.begin(), omitted.end());
  // Runs after a stop too, so the items gathered so far have ranks even when false is returned.
  rank_items(out, from);
  return whole;
}
