// Attribute value types, the attrib_info value area, the choice of the
// record's name among its $FILE_NAMEs and the attribute-list size cap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/attr_file_name.h"
#include "ntfs/attr_object_id.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attr_volume_info.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"

using namespace crafted;

namespace {

std::vector<byte> standard_info_bytes(size_t size) {
  std::vector<byte> v(size, 0);
  for (uint32 i = 0; i < 4; ++i) put_le64(&v[8 * i], 0x01D0000000000000ull + i);  // create, modify, MFT change, access
  put32(v, 32, 0x20);
  if (size >= 56) put32(v, 52, 0x105);
  if (size >= 72) put_le64(&v[64], 0xABCDEF);
  return v;
}

TEST(AttributeValues, ShortValuesAreRefused) {
  // Each value type refuses a value one byte shorter than its fixed part,
  // read from an exact-size heap copy.
  struct row {
    const char* what;
    size_t size;
    bool (*parse)(byte_span);
  } rows[] = {
      {"$STANDARD_INFORMATION", 48,
       [](byte_span s) {
         standard_info v;
         return parse_standard_info(s, v);
       }},
      {"$FILE_NAME", 66,
       [](byte_span s) {
         file_name_value v;
         return parse_file_name(s, v);
       }},
      {"$OBJECT_ID", 16,
       [](byte_span s) {
         object_id_value v;
         return parse_object_id(s, v);
       }},
      {"$VOLUME_INFORMATION", 12,
       [](byte_span s) {
         volume_info_value v;
         return parse_volume_info(s, v);
       }},
      {"$REPARSE_POINT", 8,
       [](byte_span s) {
         reparse_point_value v;
         return parse_reparse_point(s, v);
       }},
      {"list entry", 26,
       [](byte_span s) {
         attr_list_view v;
         return parse_attr_list_entry(s, v);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<byte> bytes(r.size, 0);
    if (std::string(r.what) == "list entry") put16(bytes, 4, 26);
    heap_copy whole(bytes), short_one(std::vector<byte>(bytes.begin(), bytes.end() - 1));
    EXPECT_TRUE(r.parse(byte_span(whole.data(), whole.size())));
    EXPECT_FALSE(r.parse(byte_span(short_one.data(), short_one.size())));
  }
}

TEST(AttributeValues, StandardInformationFormsAndTheValueArea) {
  standard_info si;
  ASSERT_TRUE(parse_standard_info(byte_span(standard_info_bytes(48)), si));
  EXPECT_FALSE(si.m_has_ids);
  EXPECT_EQ(si.m_security_id, 0u);
  ASSERT_TRUE(parse_standard_info(byte_span(standard_info_bytes(72)), si));
  EXPECT_TRUE(si.m_has_ids && si.m_has_usn);
  EXPECT_EQ(si.m_mft_change_time, 0x01D0000000000002ull);
  EXPECT_EQ(si.m_access_time, 0x01D0000000000003ull);
  EXPECT_EQ(si.m_security_id, 0x105u);
  EXPECT_EQ(si.m_usn, 0xABCDEFu);

  // attrib_info keeps create, modify, access, MFT change at 0, 8, 16, 24.
  std::vector<byte> rec = file_record();
  add_attribute(rec, resident(0x10, standard_info_bytes(72)));
  attrib_info info;
  ASSERT_TRUE(parse_attribute_info(info, 5, 5, &rec[56], 1024 - 56));
  EXPECT_EQ(info.si_create_time(), 0x01D0000000000000ull);
  EXPECT_EQ(info.si_modify_time(), 0x01D0000000000001ull);
  EXPECT_EQ(info.si_mft_change_time(), 0x01D0000000000002ull);
  EXPECT_EQ(info.si_access_time(), 0x01D0000000000003ull);
  EXPECT_EQ(le64_at(info.m_value + 16), 0x01D0000000000003ull);  // access
  EXPECT_EQ(le64_at(info.m_value + 24), 0x01D0000000000002ull);  // MFT change
  EXPECT_EQ(info.si_attributes(), 0x20u);
  EXPECT_EQ(info.si_security_id(), 0x105u);

  // The copy an entry keeps reads the same fields; a 48-byte value leaves
  // the later ones 0.
  for (size_t size : {size_t(48), size_t(72)}) {
    SCOPED_TRACE(size);
    const std::vector<byte> value = standard_info_bytes(size);
    standard_info_copy copy;
    std::memcpy(copy.m_raw, value.data(), value.size());
    EXPECT_EQ(copy.create_time(), 0x01D0000000000000ull);
    EXPECT_EQ(copy.modify_time(), 0x01D0000000000001ull);
    EXPECT_EQ(copy.mft_change_time(), 0x01D0000000000002ull);
    EXPECT_EQ(copy.access_time(), 0x01D0000000000003ull);
    EXPECT_EQ(copy.attributes(), 0x20u);
    EXPECT_EQ(copy.security_id(), size == 72 ? 0x105u : 0u);
    EXPECT_EQ(copy.usn(), size == 72 ? 0xABCDEFu : 0u);
  }
}

TEST(AttributeValues, FileNameFieldsAndValueArea) {
  std::vector<byte> v = file_name_bytes("name.txt", 1234, FN_NAMESPACE_WIN32);
  put_le64(&v[0], 0x0003000000000005ull);
  for (uint32 i = 0; i < 4; ++i) put_le64(&v[8 + 8 * i], 100 + i);  // create, modify, MFT change, access
  put32(v, 56, 0x20);
  file_name_value fn;
  ASSERT_TRUE(parse_file_name(byte_span(v), fn));
  EXPECT_EQ(fn.m_parent, 0x0003000000000005ull);
  EXPECT_EQ(fn.m_data_size, 1234u);
  EXPECT_EQ(fn.m_namespace, FN_NAMESPACE_WIN32);
  EXPECT_EQ(fn.wide_name(), L"name.txt");
  std::vector<byte> rec = file_record();
  add_attribute(rec, resident(0x30, v));
  attrib_info info;
  ASSERT_TRUE(parse_attribute_info(info, 5, 5, &rec[56], 1024 - 56));
  EXPECT_EQ(info.fn_parent(), 0x0003000000000005ull);
  EXPECT_EQ(info.fn_create_time(), 100u);
  EXPECT_EQ(info.fn_modify_time(), 101u);
  EXPECT_EQ(info.fn_mft_change_time(), 102u);
  EXPECT_EQ(info.fn_access_time(), 103u);
  EXPECT_EQ(info.fn_data_size(), 1234u);
  EXPECT_EQ(info.m_value[49], 0x20);
  EXPECT_EQ(info.m_text, "name.txt");

  // The copy an entry keeps with a name reads the same fields.
  file_name_copy copy;
  std::memcpy(copy.m_file_name, v.data(), FILE_NAME_COPY);
  EXPECT_EQ(copy.parent_ref(), 0x0003000000000005ull);
  EXPECT_EQ(copy.create_time(), 100u);
  EXPECT_EQ(copy.modify_time(), 101u);
  EXPECT_EQ(copy.mft_change_time(), 102u);
  EXPECT_EQ(copy.access_time(), 103u);
  EXPECT_EQ(copy.data_size(), 1234u);
  EXPECT_EQ(copy.flags(), 0x20u);
  EXPECT_EQ(copy.name_space(), uint32(FN_NAMESPACE_WIN32));
}

// The logical size of a stream: a resident value's length, else the larger
// of the data size and the initialized size.
TEST(AttributeValues, LogicalSizeOfResidentAndNonResidentStreams) {
  attribute_view view;
  ASSERT_TRUE(read_attribute_header(byte_span(resident(0x80, std::vector<byte>(13, 1))), view));
  EXPECT_EQ(view.logical_size(), 13u);
  std::vector<byte> a = non_resident(0x80, 5000, {0x11, 0x02, 0x20});
  ASSERT_TRUE(read_attribute_header(byte_span(a), view));
  EXPECT_EQ(view.logical_size(), 5000u);
  put_le64(&a[ATTR_H_INITIALIZED_SIZE], 7000);  // initialized past the data size
  ASSERT_TRUE(read_attribute_header(byte_span(a), view));
  EXPECT_EQ(view.logical_size(), 7000u);
}

TEST(AttributeValues, ObjectIdVolumeInformationAndReparsePoint) {
  std::vector<byte> id(64);
  for (size_t i = 0; i < id.size(); ++i) id[i] = byte(i);
  object_id_value oid;
  ASSERT_TRUE(parse_object_id(byte_span(id.data(), 16), oid));
  EXPECT_FALSE(oid.m_has_birth_ids);
  ASSERT_TRUE(parse_object_id(byte_span(id), oid));
  EXPECT_TRUE(oid.m_has_birth_ids);
  EXPECT_EQ(oid.m_domain_id[15], 63);

  std::vector<byte> vi = {0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0x01, 0x80};
  volume_info_value vol;
  ASSERT_TRUE(parse_volume_info(byte_span(vi), vol));
  EXPECT_EQ(vol.m_major, 3u);
  EXPECT_EQ(vol.m_minor, 1u);
  EXPECT_EQ(vol.m_flags, 0x8001u);

  // A symbolic link: flags first, then substitute "\??\C:\x" and print "C:\x".
  auto reparse = [](uint32 tag, const std::u16string& sub, const std::u16string& print) {
    const uint32 base = tag == REPARSE_TAG_SYMLINK ? 20 : 16;
    std::vector<byte> r(base + 2 * (sub.size() + print.size()), 0);
    put32(r, 0, tag);
    put16(r, 4, uint32(r.size() - 8));
    put16(r, 8, 0);
    put16(r, 10, uint32(2 * sub.size()));
    put16(r, 12, uint32(2 * sub.size()));
    put16(r, 14, uint32(2 * print.size()));
    for (size_t i = 0; i < sub.size(); ++i) put16(r, base + 2 * i, sub[i]);
    for (size_t i = 0; i < print.size(); ++i) put16(r, base + 2 * (sub.size() + i), print[i]);
    return r;
  };
  reparse_point_value rp;
  std::vector<byte> link = reparse(REPARSE_TAG_SYMLINK, u"\\??\\C:\\x", u"C:\\x");
  put32(link, 16, 1);
  ASSERT_TRUE(parse_reparse_point(byte_span(link), rp));
  EXPECT_EQ(rp.m_symlink_flags, 1u);
  EXPECT_EQ(rp.m_substitute_name, L"\\??\\C:\\x");
  EXPECT_EQ(rp.m_print_name, L"C:\\x");
  std::vector<byte> mount = reparse(REPARSE_TAG_MOUNT_POINT, u"\\??\\D:\\", u"D:\\");
  ASSERT_TRUE(parse_reparse_point(byte_span(mount), rp));
  EXPECT_EQ(rp.m_print_name, L"D:\\");
  // The print name one unit past the value is not read.
  put16(mount, 14, 8);
  heap_copy exact(mount);
  ASSERT_TRUE(parse_reparse_point(byte_span(exact.data(), exact.size()), rp));
  EXPECT_FALSE(rp.m_print_name_whole);
  EXPECT_TRUE(rp.m_print_name.empty());
  std::vector<byte> rec = file_record();
  add_attribute(rec, resident(0xC0, link));
  attrib_info info;
  ASSERT_TRUE(parse_attribute_info(info, 5, 5, &rec[56], 1024 - 56));
  EXPECT_EQ(info.m_text, "C:\\x");
}

// A long name wins over the DOS 8.3 name, whichever comes last.
TEST(RecordName, LongNamesWinOverDosNames) {
  struct name {
    const char* text;
    uint32 space;
  };
  const name long_win32 = {"Long File Name.txt", FN_NAMESPACE_WIN32}, dos = {"LONGFI~1.TXT", FN_NAMESPACE_DOS},
             posix = {"posix name", FN_NAMESPACE_POSIX}, both = {"SHORT.TXT", FN_NAMESPACE_WIN32_DOS},
             link = {"second link", FN_NAMESPACE_POSIX};
  struct row {
    std::vector<name> names;
    const char* want;
  } rows[] = {
      {{long_win32, dos}, "Long File Name.txt"},
      {{dos, long_win32}, "Long File Name.txt"},
      {{posix, dos}, "posix name"},
      {{dos, both}, "SHORT.TXT"},
      {{both, dos}, "SHORT.TXT"},
      {{dos}, "LONGFI~1.TXT"},
      {{posix, link}, "second link"},  // hard links: the last one
  };
  memory_volume v;
  for (const row& r : rows) {
    SCOPED_TRACE(r.want);
    std::vector<byte> rec = file_record();
    ulong64 size = 10;
    for (const name& n : r.names) add_attribute(rec, resident(0x30, file_name_bytes(n.text, size++, n.space)));
    INODE_STATS st;
    v.parse_file_record(rec.data(), st, 40, false, 1024);
    EXPECT_EQ(st.m_name, r.want);
    EXPECT_EQ(st.m_file_name[64], std::strlen(r.want));
    // m_data_size comes from the chosen $FILE_NAME.
    size_t k = 0;
    while (std::string(r.names[k].text) != r.want) ++k;
    EXPECT_EQ(st.m_data_size, 10u + k);
  }
}

// A non-resident attribute list claiming more than the size cap is said to
// be cut; no buffer of its size is made.
TEST(AttributeList, SizeCapCutsLongLists) {
  struct row {
    const char* what;
    std::vector<byte> pairs;
    ulong64 data_size;
  } rows[] = {
      {"one byte above 256 KiB", {0x11, 65, 0x10}, 256 * 1024 + 1},
      {"far above, in one cluster", {0x11, 1, 0x10}, 0xFFFFFFF0ull},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<byte> a = non_resident(0x20, r.data_size, r.pairs);
    heap_copy attr(a);
    attribute_view list;
    ASSERT_TRUE(read_attribute_view(byte_span(attr.data(), attr.size()), list));
    memory_volume v;
    captured_log log;
    v.m_log = &log.m_params;
    byte_array value;
    EXPECT_FALSE(read_attribute_list_value(v, list, 12, value));
    EXPECT_TRUE(value.empty());
    EXPECT_NE(log.text().find("err: record 12: attribute list of"), std::string::npos) << log.text();
  }
}

// Pieces of one stream in one record: each at its own lowest VCN. A gap
// becomes a missing run; a piece inside the runs before it, or at a VCN no
// attribute reaches, is left out (no hole of that size is made).
TEST(RecordParse, PiecesArePlacedAtTheirLowestVcn) {
  auto piece = [](ulong64 lowest_vcn) {
    std::vector<byte> a = non_resident(0x80, 40960, {0x11, 0x02, 0x10});
    put_le64(&a[16], lowest_vcn);
    return a;
  };
  struct row {
    const char* what;
    ulong64 second;
    size_t runs;
    const char* err;
  } rows[] = {
      {"next to the first", 2, 2, nullptr},
      {"after a gap", 5, 3, "err: record 30: $DATA VCNs 2 to 4 are missing (before the piece in record 0)"},
      {"inside the first", 1, 1, "starts at VCN 1, inside the clusters before it (up to VCN 2); piece left out"},
      {"beyond any attribute", 1ull << 62, 1, "starts at VCN 4611686018427387904, beyond any attribute"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<byte> rec = file_record();
    add_attribute(rec, piece(0));
    add_attribute(rec, piece(r.second));
    memory_volume v;
    captured_log log;
    v.m_log = &log.m_params;
    INODE_STATS st;
    v.parse_file_record(rec.data(), st, 30, false, 1024);
    ASSERT_EQ(st.m_data_runs.size(), r.runs);
    EXPECT_EQ(st.m_data_runs[0].vcn, 0u);
    if (r.runs > 1) {
      EXPECT_EQ(st.m_data_runs.back().vcn, r.second);
      EXPECT_EQ(st.m_data_runs.back().lcn, 0x10u);
    }
    if (r.runs == 3) {
      EXPECT_TRUE(st.m_data_runs[1].missing);
      EXPECT_TRUE(st.m_data_runs[1].is_sparse());
      EXPECT_EQ(st.m_data_runs[1].cluster_count, 3u);
    }
    if (r.err) {
      EXPECT_NE(log.text().find(r.err), std::string::npos) << log.text();
    }
  }
}

}  // namespace

// The serialized forms of attrib_info: header sizes, the size of each form
// by type, a packed header read back, and the record size's default.
TEST(AttributeValues, PackedFormsAndRecordSize) {
  EXPECT_EQ(attrib_info::header_size(true), 4u);
  EXPECT_EQ(attrib_info::header_size(false), 17u);
  struct {
    uint32 type;
    byte non_resident;
    uint32 plain, packed;
  } sizes[] = {{0x10, 0, 57, 44}, {0x30, 0, 67, 54},  {0x40, 0, 33, 20}, {0x60, 0, 18, 5}, {0x70, 0, 21, 8},
               {0xC0, 0, 21, 8},  {0x110, 0, 34, 21}, {0x80, 1, 63, 50}, {0x80, 0, 22, 9}};
  for (const auto& c : sizes) {
    attrib_info info;
    info.m_type = c.type;
    info.m_non_resident = c.non_resident;
    EXPECT_EQ(info.packed_size(false), c.plain) << std::hex << c.type;
    EXPECT_EQ(info.packed_size(true), c.packed) << std::hex << c.type;
  }

  attrib_info info;
  const std::vector<byte> packed = {0x03, 0x45, 0x00, 0x40};
  EXPECT_EQ(unpack_attrib_header(info, packed.data(), uint32(packed.size()), true), 4u);
  EXPECT_EQ(info.m_type, 0x30u);
  EXPECT_EQ(info.m_instance, 5u);
  EXPECT_EQ(info.m_flags, 1u);
  EXPECT_EQ(info.m_non_resident, 1);
  // One byte short of either header: nothing read (exact-size buffers).
  const std::vector<byte> three(packed.begin(), packed.begin() + 3), sixteen(16, 0xFF);
  EXPECT_EQ(unpack_attrib_header(info, three.data(), uint32(three.size()), true), 0u);
  EXPECT_EQ(unpack_attrib_header(info, sixteen.data(), uint32(sixteen.size()), false), 0u);
  EXPECT_EQ(info.m_type, 0u);

  info.reset(0);
  EXPECT_EQ(info.get_record_size(), 0x400u);
  info.reset(4096);
  EXPECT_EQ(info.get_record_size(), 4096u);
  info.clear();
  EXPECT_EQ(info.get_record_size(), 4096u);  // clear keeps the record size
}
