// The entry parser and CNtfs::get_attributes on the generated images,
// against istat: the record header and every attribute (type, id, name,
// residency, sizes, clusters) of the sampled in-use records of feature.img
// and of the 4096-byte-sector volumes; attribute lists spread over many
// records; the values of the feature trees; and feature.mft parsed like the
// volume.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "ntfs/volume_holder.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

using nesk_test::image_path;
using nesk_test::split_lines;

const ulong64 S4096_OFFSET = 1024 * 1024;

std::unique_ptr<CNtfs> open_volume(const std::string& img, ulong64 offset = 0) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(img)), offset, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// One attribute as both sides describe it; clusters by VCN, 0 for a hole.
struct attr_fact {
  uint32 type = 0, id = 0;
  std::string name;
  bool non_resident = false;
  bool sized = true;  // the size is compared
  ulong64 size = 0, init = 0;
  std::vector<ulong64> clusters;
  bool operator<(const attr_fact& o) const {
    return std::tie(type, id, name, non_resident, size, init, clusters) <
           std::tie(o.type, o.id, o.name, o.non_resident, o.size, o.init, o.clusters);
  }
};

struct record_facts {
  ulong64 sequence = 0;
  bool in_use = false, directory = false, extension = false;
  // The ids of the $FILE_NAMEs as the attribute list names them (istat
  // numbers the attributes it takes from extension records its own way).
  bool has_list = false;
  uint32 links = 0;
  std::multiset<attr_fact> attrs;
};

// Clusters are compared up to the data size (istat lists the clusters past
// it in its own ways); a stream that maps no cluster at all and is not
// flagged sparse ($Bad) lists none.
record_facts facts_of(const std::vector<attrib_info>& list, ulong64 cluster_size) {
  record_facts f;
  for (const attrib_info& a : list) {
    if (a.m_type == 0x110) {
      f.sequence = le64_at(a.m_value) >> 48;
      f.in_use = !(a.m_value[8] & 1);
      f.directory = a.m_value[8] & 2;
      f.links = (a.m_value[8] >> 3) & 0x0F;
      f.extension = a.m_value[8] & 0x80;
      continue;
    }
    attr_fact t;
    t.type = a.m_type;
    t.id = a.m_instance;
    t.name = a.m_type == 0x60 ? "" : a.m_name;
    t.non_resident = a.m_non_resident;
    if (t.non_resident) {
      t.size = a.value_u64(AI_NR_DATA_SIZE);
      t.init = a.value_u64(AI_NR_INITIALIZED);
      bool mapped = false;
      for (const cluster_run& r : a.m_runs) {
        mapped |= !r.m_sparse;
        for (uint32 i = 0; i < r.m_count; ++i) t.clusters.push_back(r.m_sparse ? 0 : r.m_lcn + i);
      }
      const ulong64 shown = (t.size + cluster_size - 1) / cluster_size;
      if (t.clusters.size() > shown) t.clusters.resize(shown);
      if (!mapped && !(a.m_flags & 0x8000)) t.clusters.clear();
    } else if (a.m_type == 0x10 || a.m_type == 0x30) {
      t.sized = false;
    } else {
      t.size = a.m_type == 0x40 ? a.m_resident_value.size() : le32_at(a.m_value + AI_RESIDENT_LENGTH);
    }
    f.attrs.insert(t);
  }
  return f;
}

// istat's view; the $ATTRIBUTE_LIST, which the list leaves out, is skipped.
record_facts istat_facts(const std::string& text, ulong64 cluster_size) {
  static const std::regex type_line(
      R"(^Type: \S+ \((\d+)-(\d+)\)\s+Name: (.*?)\s+(Resident|Non-Resident)(?:, \w+)*\s+size: (\d+)(\s+init_size: (\d+))?)");
  record_facts f;
  attr_fact* cur = nullptr;
  std::vector<attr_fact> attrs;
  for (const std::string& line : split_lines(text)) {
    unsigned long long seq, rec, vcn;
    unsigned type, id;
    if (std::sscanf(line.c_str(), "Type: %u-%u \tMFT Entry: %llu \tVCN: %llu", &type, &id, &rec, &vcn) == 4) {
      f.has_list = true;
      continue;
    }
    unsigned entry;
    if (std::sscanf(line.c_str(), "Entry: %u Sequence: %llu", &entry, &seq) == 2) f.sequence = seq;
    if (line == "Allocated File" || line == "Allocated Directory") f.in_use = true;
    if (line.find("Directory") != std::string::npos && line.find("Allocated") != std::string::npos) f.directory = true;
    if (line.compare(0, 7, "Links: ") == 0) f.links = uint32(std::stoul(line.substr(7))) & 0x0F;
    std::smatch m;
    if (std::regex_search(line, m, type_line)) {
      attr_fact t;
      t.type = uint32(std::stoul(m[1]));
      t.id = uint32(std::stoul(m[2]));
      t.name = m[3] == "N/A" ? "" : std::string(m[3]);
      t.non_resident = m[4] == "Non-Resident";
      t.size = std::stoull(m[5]);
      if (t.non_resident && m[7].matched) t.init = std::stoull(m[7]);
      if (t.type == 0x10 || t.type == 0x30) {
        t.size = 0;
        t.sized = false;
      }
      attrs.push_back(t);
      cur = &attrs.back();
      continue;
    }
    if (line.compare(0, 5, "Type:") == 0) {
      cur = nullptr;
      continue;
    }
    if (cur && cur->non_resident) {
      std::istringstream s(line);
      for (ulong64 c; s >> c;) cur->clusters.push_back(c);
    }
  }
  for (attr_fact& t : attrs) {
    const ulong64 shown = (t.size + cluster_size - 1) / cluster_size;
    if (t.clusters.size() > shown) t.clusters.resize(shown);
    f.attrs.insert(t);
  }
  return f;
}

std::string describe(const record_facts& f) {
  std::ostringstream s;
  s << "seq " << f.sequence << " in_use " << f.in_use << " dir " << f.directory << " links " << f.links << "\n";
  for (const attr_fact& t : f.attrs)
    s << "  " << t.type << "-" << t.id << " '" << t.name << "' nr " << t.non_resident << " size " << t.size << " init "
      << t.init << " clusters " << t.clusters.size() << "\n";
  return s.str();
}

// Every in-use record that want() admits, listed by get_attributes and by
// istat; returns how many were compared.
size_t compare_with_istat(CNtfs& v, const std::vector<std::string>& istat_args, bool (*want)(ulong64)) {
  std::vector<ulong64> records;
  std::vector<record_facts> mine;
  for (ulong64 n = 0; n < v.get_record_count(); ++n) {
    if (!want(n)) continue;
    std::vector<attrib_info> list;
    if (!v.get_attributes(n, list) || list.empty()) continue;
    record_facts f = facts_of(list, ulong64(v.m_cluster_size));
    // istat shows no attributes of an extension record: they are compared
    // with their base record.
    if (!f.in_use || f.extension) continue;
    records.push_back(n);
    mine.push_back(std::move(f));
  }
  const std::vector<std::string> outputs = ntfs_image::oracle_outputs(istat_args, records);
  for (size_t i = 0; i < records.size(); ++i) {
    // Attributes that start in extension records carry the ids istat
    // gives them too (the next above the base record's, in list order),
    // but where istat gives one id to several attributes of a type (the
    // names of links/target.txt): ours are unique, so those are compared
    // without ids.
    record_facts t = istat_facts(outputs[i], ulong64(v.m_cluster_size));
    std::set<std::pair<uint32, uint32>> seen;
    std::set<uint32> repeated;
    for (const attr_fact& x : t.attrs)
      if (!seen.insert({x.type, x.id}).second) repeated.insert(x.type);
    if (!repeated.empty()) {
      for (record_facts* side : {&mine[i], &t}) {
        std::multiset<attr_fact> kept;
        for (attr_fact x : side->attrs) {
          if (repeated.count(x.type)) x.id = 0;
          kept.insert(x);
        }
        side->attrs.swap(kept);
      }
    }
    const std::string a = describe(mine[i]), b = describe(t);
    EXPECT_EQ(a, b) << "record " << records[i];
    EXPECT_TRUE(mine[i].attrs.size() == t.attrs.size() &&
                std::equal(mine[i].attrs.begin(), mine[i].attrs.end(), t.attrs.begin(),
                           [](const attr_fact& x, const attr_fact& y) { return !(x < y) && !(y < x); }))
        << "record " << records[i];
  }
  return records.size();
}

TEST(EntryAttributesImage, FeatureRecordsEqualIstat) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  const size_t n = compare_with_istat(*v, {"istat", image_path("feature.img")}, ntfs_image::istat_sampled);
  EXPECT_GT(n, 380u);
}

// The 4096-byte-sector volumes (records of 4096 bytes with 9 array
// entries): of r4096's 300 identical empty files in many/, every 10th.
TEST(EntryAttributesImage, FourKiBSectorVolumesEqualIstat) {
  std::unique_ptr<CNtfs> r = open_volume("r4096.img");
  ASSERT_TRUE(r);
  EXPECT_GT(compare_with_istat(*r, {"istat", image_path("r4096.img")}, [](ulong64 n) { return n < 70 || n % 10 == 0; }),
            50u);
  std::unique_ptr<CNtfs> s = open_volume("s4096.img", S4096_OFFSET);
  ASSERT_TRUE(s);
  EXPECT_GT(compare_with_istat(*s, {"istat", "-f", "ntfs", "-o", "256", "-b", "4096", image_path("s4096.img")},
                               [](ulong64) { return true; }),
            15u);
}

TEST(EntryAttributesImage, IndexOnlyForm) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  std::vector<attrib_info> list;
  ASSERT_TRUE(v->get_attributes_with_ctx(list, 121));  // bigdir/
  ASSERT_FALSE(list.empty());
  for (const attrib_info& a : list) EXPECT_TRUE(a.m_type == 0x90 || a.m_type == 0xA0) << a.m_type;
  ASSERT_TRUE(v->get_attributes_with_ctx(list, 68));  // a file
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(v->get_attributes(v->get_record_count() + 5, list));
  EXPECT_TRUE(list.empty());
}

struct parsed_entry {
  std::unique_ptr<CNtfs> volume;
  mft_entries_ctx ctx;
  mft_entry_info info;
  bool parse(const std::string& img, ulong64 n) {
    volume = open_volume(img);
    if (!volume) return false;
    ctx.attach_volume(volume.get(), false);
    return info.parse(ctx, n, true);
  }
};

// attrlist/runs.bin: 19 pieces under different attribute ids, one stream.
TEST(EntryParseImage, PiecesOfRunsBinMakeOneStream) {
  parsed_entry p;
  ASSERT_TRUE(p.parse("feature.img", 423));
  EXPECT_TRUE(p.info.m_has_attr_list);
  EXPECT_TRUE(p.info.m_attr_list_nonresident);
  std::vector<const data_attr_rec*> data;
  for (const auto& kv : p.info.m_streams)
    if (kv.second.is_data) data.push_back(&kv.second);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]->label, "unnamed data");
  std::vector<ulong64> mine;
  ulong64 vcn = 0;
  for (const cluster_run& r : data[0]->runs) {
    EXPECT_EQ(r.m_vcn, vcn);
    vcn += r.m_count;
    for (uint32 i = 0; i < r.m_count; ++i) mine.push_back(r.m_sparse ? 0 : r.m_lcn + i);
  }
  std::string text;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"istat", "-f", "ntfs", image_path("feature.img"), "423"}, text));
  std::vector<ulong64> tsk;
  for (const attr_fact& t : istat_facts(text, 4096).attrs)
    if (t.type == 0x80) tsk = t.clusters;
  EXPECT_EQ(mine.size(), 6000u);
  EXPECT_EQ(mine, tsk);
}

// links/target.txt: 201 names, most held by extension records 92-116; every
// key ends in the base entry, whose names they are.
TEST(EntryParseImage, HardLinkNamesBelongToTheBaseEntry) {
  parsed_entry p;
  p.volume = open_volume("feature.img");
  ASSERT_TRUE(p.volume);
  p.ctx.attach_volume(p.volume.get(), false);
  ASSERT_TRUE(p.info.parse(p.ctx, 91, false));
  ASSERT_EQ(p.info.m_file_names.size(), 201u);
  std::set<ulong64> owners;
  for (const auto& kv : p.info.m_file_names) {
    ulong64 parent, owner;
    parse_name_key(parent, owner, kv.first);
    EXPECT_EQ(owner, kv.second.m_owner);
    owners.insert(owner);
  }
  EXPECT_EQ(owners, std::set<ulong64>({91}));
  EXPECT_EQ(p.info.m_names_lower.size(), 201u);
  EXPECT_EQ(p.info.m_parent_names.size(), 1u);
}

TEST(EntryParseImage, ValuesOfTheFeatureTrees) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  auto parse = [&](ulong64 n, bool zone, mft_entry_info& info) {
    mft_entries_ctx ctx(v.get(), false);
    ctx.m_include_zone_info = zone;
    return info.parse(ctx, n, true);
  };
  mft_entry_info e;
  ASSERT_TRUE(parse(118, false, e));  // ads/host.txt
  EXPECT_TRUE(e.m_zone_info.empty());
  ASSERT_TRUE(parse(118, true, e));
  EXPECT_EQ(e.m_zone_info, (std::map<std::string, std::string>{{"ZoneId", "3"}}));
  size_t named = 0;
  for (const auto& kv : e.m_streams) named += kv.second.is_named;
  EXPECT_EQ(named, 2u);

  const struct {
    ulong64 n;
    const char* target;
  } reparse[] = {{804, "C:\\Users\\alice"}, {807, "C:\\Windows"}, {810, "..\\Users\\alice\\Documents\\hello.txt"}};
  for (const auto& r : reparse) {
    SCOPED_TRACE(r.n);
    ASSERT_TRUE(parse(r.n, false, e));
    ASSERT_EQ(e.m_reparse_targets.size(), 1u);
    EXPECT_EQ(wide_to_utf8(e.m_reparse_targets.begin()->second), r.target);
  }

  ASSERT_TRUE(parse(120, false, e));  // objid/with_objid.txt
  ASSERT_EQ(e.m_object_ids.size(), 1u);
  EXPECT_EQ(e.m_streams.at(make_stream_key(0x40, e.m_object_ids.begin()->first)).value_text,
            "33221100-5544-7766-8899-aabbccddeeff");

  ASSERT_TRUE(parse(3, false, e));  // $Volume
  std::string version, name;
  for (const auto& kv : e.m_streams) {
    if (kv.second.label == "vol info") version = kv.second.value_text;
    if (kv.second.label == "vol name") name = kv.second.value_text;
  }
  EXPECT_EQ(version, "ver: 3:1 (WinXP)");
  EXPECT_EQ(name, "FEATURE");
}

// On a volume of an exported $MFT the parse borrows the volume's file and
// hands it back on success and on failure; the volume stays usable after
// every context that did not own it is gone.
TEST(EntryAttributesImage, ExportedMftVolumeLendsItsFile) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_mft_file(image_path("feature.mft"), raw));
  std::unique_ptr<CNtfs> v(raw);
  std::vector<attrib_info> list;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(v->get_attributes(120, list));
    EXPECT_FALSE(list.empty());
    EXPECT_FALSE(v->get_attributes(v->get_record_count() + 1, list));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(v->get_attributes(423, list));  // its list is not in the file
    ASSERT_TRUE(v->m_mft_file && v->m_mft_file->is_open());
  }
  { mft_entries_ctx passing(v.get(), false); }
  file_entry_info info;
  EXPECT_TRUE(v->read_file_info(68, info, name_folder()));
  EXPECT_EQ(info.m_first_name, L"hello.txt");
}

// Records from a volume that holds its $MFT in memory: the last entry is
// read, the one after it is not.
TEST(EntryParseImage, InMemoryMftReads) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  std::ifstream f(image_path("feature.mft"), std::ios::binary);
  byte_array image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(v->set_memory_mft(image));
  mft_entries_ctx ctx(v.get(), false);
  const ulong64 last = image.size() / 1024 - 1;
  byte_array rec;
  bool baad = false;
  ASSERT_TRUE(ctx.read_record(rec, baad, last));
  EXPECT_EQ(rec.size(), 1024u);
  EXPECT_FALSE(ctx.read_record(rec, baad, last + 1));
  mft_entry_info e;
  ASSERT_TRUE(e.parse(ctx, 120, false));
  EXPECT_EQ(e.m_object_ids.size(), 1u);
}

// Where records lie through hand-made $MFT runs on feature.img (4096-byte
// clusters, 4 records a cluster): a run at LCN 4, then one whose LCN is
// negative (wrapped round 2^64, two clusters before 0), then one that goes
// on past the volume's last cluster. The records of the first run and those
// of the last inside the volume are placed; those of the negative run and
// past the end are not (no offset), neither at the volume's start nor
// beyond it; the same with the $MFT held in memory.
TEST(EntryParseImage, RecordOffsetsRefuseRunsOutsideTheVolume) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  const ulong64 total = v->m_total_clusters;
  ASSERT_GT(total, 100u);
  data_run_list& runs = v->m_mft_stats.m_data_runs;
  runs.clear();
  runs.push_back(data_run(4, 2, 0x80, std::string(), false));
  runs.push_back(data_run(~0ull - 1, 4, 0x80, std::string(), false));
  runs.push_back(data_run(total - 1, 3, 0x80, std::string(), false));
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "in memory" : "on the volume");
    if (memory) {
      byte_array image(64 * 1024, 0);
      ASSERT_TRUE(v->set_memory_mft(image));
    }
    mft_entries_ctx ctx(v.get(), false);
    const struct {
      ulong64 entry;
      bool placed;
      ulong64 offset;
    } cases[] = {
        {0, true, 4 * 4096},
        {7, true, 5 * 4096 + 3 * 1024},
        {8, false, 0},   // LCN 2^64 - 2
        {15, false, 0},  // LCN 2^64 - 1
        {16, false, 0},  // LCN 0 after the wrap
        {23, false, 0},  // LCN 1
        {24, true, (total - 1) * 4096},
        {27, true, (total - 1) * 4096 + 3 * 1024},
        {28, false, 0},  // the cluster after the volume's last
        {36, false, 0},  // past the runs
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.entry);
      ulong64 offset = 1;
      EXPECT_EQ(ctx.record_offset(offset, c.entry), c.placed);
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(v->get_inode_volume_offset(c.entry), c.offset);
    }
  }
}

// The holder makes one context over its valid volume, not owning it.
TEST(EntryParseImage, HolderContext) {
  volume_holder h;
  h.m_volume = open_volume("feature.img");
  ASSERT_TRUE(h.m_volume);
  mft_entries_ctx* ctx = get_walk_context(h);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(get_walk_context(h), ctx);
  EXPECT_EQ(ctx->m_ntfs, h.m_volume.get());
  EXPECT_FALSE(ctx->m_owns_ntfs);
  EXPECT_EQ(ctx->m_record_count, h.m_volume->get_record_count());
  mft_entry_info e;
  EXPECT_TRUE(e.parse(*ctx, 5, false));
  h.reset();
  EXPECT_EQ(h.m_context, nullptr);
}

// A non-resident $ATTRIBUTE_LIST whose data size claims 2^40 bytes is read
// no further than the cap: its one cluster is parsed and the pieces of
// runs.bin are all found.
TEST(EntryParseImage, HugeAttributeListIsReadUpToTheCap) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  byte_array record;
  ulong64 position = 0;
  ASSERT_TRUE(v->read_file_record(423, record, position));
  ulong64 list_at = 0;
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next())
    if (it->m_type == 0x20) list_at = it.offset();
  ASSERT_NE(list_at, 0u);
  const ulong64 field = list_at + ATTR_H_DATA_SIZE;
  ASSERT_LT(field % 512, 502u);  // not in a sector tail
  const std::string dir = nesk_test::make_temp_dir("nesk_walk_list");
  const std::string copy = dir + "/feature.img";
  std::filesystem::copy_file(image_path("feature.img"), copy);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    byte huge[8];
    put_le64(huge, 1ull << 40);
    f.seekp(std::streamoff(v->get_inode_volume_offset(423) + field));
    f.write(reinterpret_cast<const char*>(huge), 8);
    ASSERT_TRUE(bool(f));
  }
  CNtfs* patched = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, patched));
  {
    mft_entries_ctx ctx(patched, true);
    mft_entry_info e;
    ASSERT_TRUE(e.parse(ctx, 423, false));
    EXPECT_TRUE(e.m_attr_list_nonresident);
    ulong64 clusters = 0;
    for (const auto& kv : e.m_streams)
      if (kv.second.is_data)
        for (const cluster_run& r : kv.second.runs) clusters += r.m_count;
    EXPECT_EQ(clusters, 6000u);
  }
  std::filesystem::remove_all(dir);
}

// The probe's two commands on an exported $MFT and on the volume.
TEST(EntryParseImage, ProbeCommands) {
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture_quiet(
                   {nesk_test::probe_path(), "parsed", image_path("feature.mft"), "118", "zone"}, out));
  EXPECT_NE(out.find("fn: key=00000075_host.txt_00000076 id=3 owner=118"), std::string::npos) << out;
  EXPECT_NE(out.find("label=ads name=Zone.Identifier"), std::string::npos) << out;
  EXPECT_NE(out.find("zone: ZoneId=3\n"), std::string::npos) << "the resident text needs no volume";
  ASSERT_EQ(0, nesk_test::run_capture_quiet(
                   {nesk_test::probe_path(), "parsed", image_path("feature.img"), "118", "zone"}, out));
  EXPECT_NE(out.find("zone: ZoneId=3\n"), std::string::npos) << out;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "attrs", image_path("feature.img"), "5"}, out));
  EXPECT_NE(out.find("header: entry=5 sequence=5 in_use=1 directory=1 links=1 record_size=1024\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("attr: type=144 id="), std::string::npos) << out;
  EXPECT_NE(nesk_test::run_capture_quiet({nesk_test::probe_path(), "parsed", image_path("feature.img"), "99999"}, out),
            0);
}

// One text of everything a parse found, for comparing two parses.
std::string parse_text(const mft_entry_info& e) {
  std::ostringstream s;
  s << e.m_entry << " " << e.m_sequence << " " << e.m_has_attr_list << e.m_attr_list_nonresident << "\n";
  for (const auto& kv : e.m_std_infos) s << "si " << kv.first << " " << kv.second.modify_time() << "\n";
  for (const auto& kv : e.m_file_names) s << "fn " << kv.first << " " << kv.second.m_instance << "\n";
  for (const auto& kv : e.m_parent_names) s << "parent " << kv.first << "\n";
  for (const auto& kv : e.m_reparse_targets) s << "reparse " << kv.first << " " << wide_to_utf8(kv.second) << "\n";
  for (const auto& kv : e.m_index_roots) s << "root " << kv.first << "\n";
  for (const auto& kv : e.m_streams) {
    s << "stream " << kv.first << " " << kv.second.label << " " << wide_to_utf8(kv.second.name) << " "
      << kv.second.raw.size() << " " << kv.second.value.size() << " " << kv.second.value_text;
    for (const cluster_run& r : kv.second.runs) s << " " << r.m_vcn << ":" << r.m_lcn << ":" << r.m_count;
    s << "\n";
  }
  return s.str();
}

// feature.mft parses as the volume does, except that the non-resident
// lists of records 91 and 423 are only marked.
TEST(EntryParseImage, ExportedMftParsesLikeTheVolume) {
  std::unique_ptr<CNtfs> v = open_volume("feature.img");
  ASSERT_TRUE(v);
  mft_entries_ctx on_volume(v.get(), false);
  mft_entries_ctx on_file;
  on_file.m_mft_fileio = new uni::fileio(image_path("feature.mft"), false);
  ASSERT_TRUE(on_file.m_mft_fileio->is_open());
  size_t compared = 0;
  for (ulong64 n = 0; n < v->get_record_count(); ++n) {
    if (!ntfs_image::istat_sampled(n)) continue;
    mft_entry_info a, b;
    const bool pa = a.parse(on_volume, n, false), pb = b.parse(on_file, n, false);
    ASSERT_EQ(pa, pb) << n;
    if (!pa) continue;
    ++compared;
    if (n == 91 || n == 423) {
      EXPECT_TRUE(b.m_has_attr_list && b.m_attr_list_nonresident);
      EXPECT_TRUE(a.m_has_attr_list && a.m_attr_list_nonresident);
      EXPECT_NE(parse_text(a), parse_text(b));
      EXPECT_LT(b.m_file_names.size(), a.m_file_names.size() + (n == 423 ? 1 : 0));
      continue;
    }
    EXPECT_EQ(parse_text(a), parse_text(b)) << n;
  }
  EXPECT_GT(compared, 500u);
}

}  // namespace
