/*
 * Tests how the four times of a file record (modified, accessed, changed, created) are grouped
 * into timeline rows, one per distinct instant, with a four-letter mark and labels. A macb_times
 * is filled with set, given a tag or labels and perhaps extra times, and build_macb_rows then adds
 * its rows to a map ordered by time. That step also marks the extra times as used, so a second
 * build from the same record differs. The later tests cover the conversion to Unix seconds and the
 * compact byte form of a set of times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/time/time_test_util.h"
#include "time/macb_rows.h"

namespace {

using time_test::ft_of;

// T1 to T4 ascend, and the expected rows rely on it: the map is walked in time order, whatever
// role holds which time.
const ulong64 T1 = ft_of(2010, 5, 6, 7, 8, 9);
const ulong64 T2 = ft_of(2012, 3, 4, 5, 6, 7);
const ulong64 T3 = ft_of(2015, 1, 2, 3, 4, 5);
const ulong64 T4 = ft_of(2020, 6, 7, 8, 9, 10);
const ulong64 BAD = ulong64(-5);  // negative as signed: no valid time

struct expect_row {
  ulong64 value;
  // Four places in the order M, A, C, B, with a dot for a role that does not fall on this instant.
  const char* macb;
  const char* labels;
};

// A failed size check leaves only this helper, not the calling test; it keeps want[i] within
// bounds in the loop. It suits FILETIME records only, because it expects the row's key and the
// FILETIME in m_time to be the same number.
void expect_rows(const macb_row_map& rows, const std::vector<expect_row>& want) {
  ASSERT_EQ(rows.size(), want.size());
  size_t i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.first, want[i].value);
    EXPECT_EQ(r.second.m_value, want[i].value);
    EXPECT_EQ(r.second.m_macb, want[i].macb);
    EXPECT_EQ(r.second.m_labels, want[i].labels);
    EXPECT_EQ(r.second.m_macb.size(), 4u);
    EXPECT_TRUE(r.second.m_time.m_valid);
    EXPECT_EQ(r.second.m_time.m_filetime, want[i].value);
    ++i;
  }
}

enum label_style { TAG, INDX, BOTH };

struct grouping_case {
  const char* what;
  label_style style;
  // Same order as the arguments of set: modified, accessed, changed, created. The changed time
  // comes before the created one, so swapping the last two would still compile and give wrong
  // rows.
  ulong64 m, a, c, b;
  std::vector<expect_row> rows;
};

}  // namespace

// Every grouping of the four roles, in the tag form, with the index
// report's labels, and with both.
TEST(MacbRows, GroupsRolesByInstant) {
  // A role whose time is 0 or invalid is left out and does not disturb the others: with M invalid,
  // A and B at T1 and C at T2, two rows remain, .A.B and ..C. With no usable time there are no
  // rows.
  const std::vector<grouping_case> cases = {
      {"all equal, tag", TAG, T1, T1, T1, T1, {{T1, "MACB", "$SI [MACB]"}}},
      {"M=C, A=B, tag", TAG, T1, T2, T1, T2, {{T1, "M.C.", "$SI [M.C.]"}, {T2, ".A.B", "$SI [.A.B]"}}},
      {"M=A, C=B, labels",
       INDX,
       T1,
       T1,
       T2,
       T2,
       {{T1, "MA..", "Last Modified; Last Access"}, {T2, "..CB", "MFT Change; Created"}}},
      {"all equal, labels", INDX, T1, T1, T1, T1, {{T1, "MACB", "Last Modified; Last Access; MFT Change; Created"}}},
      {"all equal, labels and tag",
       BOTH,
       T1,
       T1,
       T1,
       T1,
       {{T1, "MACB", "Last Modified; Last Access; MFT Change; Created]"}}},
      {"four instants, tag",
       TAG,
       T2,
       T4,
       T3,
       T1,
       {{T1, "...B", "$SI [...B]"},
        {T2, "M...", "$SI [M...]"},
        {T3, "..C.", "$SI [..C.]"},
        {T4, ".A..", "$SI [.A..]"}}},
      {"M invalid, A=B, C elsewhere, tag",
       TAG,
       BAD,
       T1,
       T2,
       T1,
       {{T1, ".A.B", "$SI [.A.B]"}, {T2, "..C.", "$SI [..C.]"}}},
      {"A=C only, tag",
       TAG,
       T1,
       T2,
       T2,
       T3,
       {{T1, "M...", "$SI [M...]"}, {T2, ".AC.", "$SI [.AC.]"}, {T3, "...B", "$SI [...B]"}}},
      {"B=M, tag",
       TAG,
       T1,
       T2,
       T3,
       T1,
       {{T1, "M..B", "$SI [M..B]"}, {T2, ".A..", "$SI [.A..]"}, {T3, "..C.", "$SI [..C.]"}}},
      {"C=B, labels",
       INDX,
       T1,
       T2,
       T3,
       T3,
       {{T1, "M...", "Last Modified"}, {T2, ".A..", "Last Access"}, {T3, "..CB", "MFT Change; Created"}}},
      {"all zero", TAG, 0, 0, 0, 0, {}},
      {"all invalid", TAG, BAD, BAD, BAD, BAD, {}},
      {"only B, labels", INDX, 0, 0, 0, T1, {{T1, "...B", "Created"}}},
  };
  for (const grouping_case& c : cases) {
    SCOPED_TRACE(c.what);
    macb_times m;
    m.set(c.m, c.a, c.c, c.b, jx::tt_filetime);
    if (c.style != INDX) m.m_tag = "$SI";
    if (c.style != TAG) m.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
    macb_row_map rows;
    build_macb_rows(rows, m, m.m_type);
    expect_rows(rows, c.rows);
  }
}

TEST(MacbRows, RowCarriesRecordTypeAndContext) {
  macb_times m;
  // Three distinct values make three rows: 5 for M and A, 6 for C, 7 for B. The key stays in the
  // record's own unit, so the first row is found at 5, while its m_time holds the FILETIME, the
  // epoch plus 5 * 10000000.
  m.set(5, 5, 6, 7, jx::tt_unix);
  m.m_context = 42;
  macb_row_map rows;
  build_macb_rows(rows, m, m.m_type);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.second.m_type, jx::tt_unix);
    EXPECT_EQ(r.second.m_context, 42u);
    EXPECT_TRUE(r.second.m_source.empty() && r.second.m_name.empty() && r.second.m_user.empty());
    EXPECT_TRUE(r.second.m_texts.empty());
  }
  EXPECT_EQ(rows.begin()->second.m_macb, "MA..");
  EXPECT_EQ(rows.begin()->second.m_time.m_filetime, jx::k_unix_epoch_filetime + 5 * 10000000ULL);
}

TEST(MacbRows, ExtraTimesJoinRowsOrStandAlone) {
  // An extra time at the A instant, with C placed in the M row: the A row
  // gets C in the third position.
  {
    macb_times m;
    m.set(T1, T2, T1, T3, jx::tt_filetime);
    m.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
    m.add_extra_time(T2, "$FN Changed", "src", "name");
    macb_row_map rows;
    build_macb_rows(rows, m, m.m_type);
    // C already sits in the T1 row, yet the extra time marks C again in the T2 row, because extra
    // times count as C. Its label goes after the A label, and its source and name pass to the row
    // it joined.
    expect_rows(
        rows,
        {{T1, "M.C.", "Last Modified; MFT Change"}, {T2, ".AC.", "Last Access; $FN Changed"}, {T3, "...B", "Created"}});
    auto a = rows.find(T2);
    EXPECT_EQ(a->second.m_source, "src");
    EXPECT_EQ(a->second.m_name, "name");
    // Building writes to the record: the flag parallel to m_extra_times is now set.
    EXPECT_EQ(m.m_extra_used[0], 1);
  }
  // An extra time at the C instant joins the C row and leaves no row of its
  // own; another one at no instant stands alone as ..C.
  {
    macb_times m;
    m.set(T1, T1, T2, T1, jx::tt_filetime);
    m.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
    m.add_extra_time(T2, "extra C", "s1", "n1");
    m.add_extra_time(T4, "alone", "s2", "n2");
    macb_row_map rows;
    build_macb_rows(rows, m, m.m_type);
    expect_rows(rows, {{T1, "MA.B", "Last Modified; Last Access; Created"},
                       {T2, "..C.", "MFT Change; extra C"},
                       {T4, "..C.", "alone"}});
    EXPECT_EQ(rows.find(T4)->second.m_source, "s2");
    EXPECT_EQ(rows.find(T4)->second.m_name, "n2");
    // Placed extra times are not placed twice.
    macb_row_map again;
    build_macb_rows(again, m, m.m_type);
    // Only the T1 and T2 rows come back. The extra time at T4 was marked as used by the first
    // build, so its row of its own is missing from the second.
    EXPECT_EQ(again.size(), 2u);
  }
  // An extra time at the M instant marks C present in the M row; one at the
  // B instant turns the B row into ..CB with its label first.
  {
    macb_times m;
    m.set(T1, T2, T3, T4, jx::tt_filetime);
    m.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
    m.add_extra_time(T1, "xm", "", "");
    m.add_extra_time(T4, "xb", "", "");
    macb_row_map rows;
    build_macb_rows(rows, m, m.m_type);
    // The extra time at T1 fills the C place of the M row although the record's own changed time
    // keeps its separate row at T3. In the B row the extra label stands before "Created",
    // following the order of the letters.
    expect_rows(rows, {{T1, "M.C.", "Last Modified; xm"},
                       {T2, ".A..", "Last Access"},
                       {T3, "..C.", "MFT Change"},
                       {T4, "..CB", "xb; Created"}});
  }
  // Tag form of a B row with a joined extra time.
  {
    macb_times m;
    m.set(T1, T1, T1, T2, jx::tt_filetime);
    m.m_tag = "$SI";
    m.add_extra_time(T2, "", "", "");
    macb_row_map rows;
    build_macb_rows(rows, m, m.m_type);
    // In the tag form the text is made from the tag and the final letters, so the joined extra
    // time shows only as the C in ..CB.
    expect_rows(rows, {{T1, "MAC.", "$SI [MAC.]"}, {T2, "..CB", "$SI [..CB]"}});
  }
}

TEST(MacbRows, AddExtraTimeMergesEqualTimes) {
  macb_times m;
  m.add_extra_time(T1, "a", "", "n");
  // The same instant as before, so no new entry is made: the labels are joined with "; ", and the
  // name, being equal, is kept once. The lists of times, labels, sources, names and flags share
  // one index.
  m.add_extra_time(T1, "b", "s", "n");
  m.add_extra_time(T2, "c", "", "");
  ASSERT_EQ(m.m_extra_times.size(), 2u);
  EXPECT_EQ(m.m_extra_labels[0], "a; b");
  EXPECT_EQ(m.m_extra_sources[0], "; s");
  EXPECT_EQ(m.m_extra_names[0], "n");
  EXPECT_EQ(m.m_extra_used, (std::vector<byte>{0, 0}));
  m.reset();
  // After a reset the record can be filled again: the extra times, their flags and the tag are
  // gone, and the type is back to FILETIME.
  EXPECT_TRUE(m.m_extra_times.empty() && m.m_extra_used.empty() && m.m_tag.empty());
  EXPECT_EQ(m.m_type, jx::tt_filetime);
  m.set_default_labels();
  EXPECT_EQ(m.m_label_changed, "Metadata Changed");
}

TEST(MacbRows, EqualKeysKeepInsertionOrder) {
  macb_row_map rows;
  macb_times first, second;
  first.set(T1, 0, 0, 0, jx::tt_filetime);
  first.m_context = 1;
  second.set(T1, 0, 0, 0, jx::tt_filetime);
  second.m_context = 2;
  build_macb_rows(rows, first, jx::tt_filetime);
  // Equal instants are merged within one record only. A second record at T1 adds a row of its own
  // behind the first.
  build_macb_rows(rows, second, jx::tt_filetime);
  macb_times third;
  // Added last but one unit earlier, so it sorts to the front: 3, then 1 and 2 in the order they
  // were added.
  third.set(T1 - 1, 0, 0, 0, jx::tt_filetime);
  third.m_context = 3;
  build_macb_rows(rows, third, jx::tt_filetime);
  std::vector<uint32> order;
  for (const auto& r : rows) order.push_back(r.second.m_context);
  EXPECT_EQ(order, (std::vector<uint32>{3, 1, 2}));
}

TEST(MacbRows, ToUnixSeconds) {
  macb_times m;
  // The first value is 10000000 units of 100 ns past the epoch, so 1 s. A result of 0 is
  // ambiguous: an absent time and the first second of 1970 both give it.
  macb_to_unix(m, 116444736010000000ULL, 0, 116444736000000000ULL, ft_of(1965, 7, 8, 9, 10, 11), jx::tt_filetime);
  EXPECT_EQ(m.m_type, jx::tt_unix);
  EXPECT_EQ(m.m_modified, 1u);
  EXPECT_EQ(m.m_accessed, 0u);
  EXPECT_EQ(m.m_changed, 0u);  // the first second of 1970
  // Before 1970: signed seconds, not clipped.
  EXPECT_EQ(long64(m.m_created), -141490189LL);

  // A FILETIME that does not convert leaves 0.
  macb_to_unix(m, 1ULL << 63, 5, 5, 5, jx::tt_filetime);
  EXPECT_EQ(m.m_modified, 0u);

  macb_to_unix(m, 1, 2, 3, 4, jx::tt_unix);
  EXPECT_EQ(m.m_modified + m.m_accessed + m.m_changed + m.m_created, 10u);
  // Chrome counts microseconds from 1601: 11644473601 s less the 11644473600 s up to 1970 leaves
  // 1.
  macb_to_unix(m, 11644473601000000ULL, 0, 0, 0, jx::tt_chrome);
  EXPECT_EQ(m.m_modified, 1u);
  macb_to_unix(m, 2000000, 0, 0, 0, jx::tt_firefox);
  EXPECT_EQ(m.m_modified, 2u);
  // Safari counts seconds from 2001, so 10 becomes 978307200 + 10.
  macb_to_unix(m, 10, 0, 0, 0, jx::tt_safari);
  EXPECT_EQ(m.m_modified, 978307210u);

  // Unsupported type: unchanged.
  m.set(7, 7, 7, 7, jx::tt_filetime);
  macb_to_unix(m, 1, 1, 1, 1, jx::tt_hfsplus);
  EXPECT_EQ(m.m_modified, 7u);
  EXPECT_EQ(m.m_type, jx::tt_filetime);

  // A negative slot makes no row; the others do.
  macb_to_unix(m, ft_of(1965, 7, 8), ft_of(2001, 2, 3), 0, 0, jx::tt_filetime);
  macb_row_map rows;
  build_macb_rows(rows, m, m.m_type);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->second.m_macb, ".A..");
}

TEST(MacbRows, PackTimeSetSizesAndRoundTrip) {
  struct pack_case {
    std::vector<ulong64> times;
    bool ms;
    ushort16 size;
    // Bytes for each stored difference: 1, 2, 4, 6 or 8, the smallest that fits. The whole size is
    // 9 + (count - 1) * width. A gap of 10000000 needs three bytes and so takes 4, giving 13;
    // counted in milliseconds it is 1000, takes 2 and gives 11.
    uint32 width;
  };
  const std::vector<pack_case> cases = {
      {{T1}, false, 9, 1},
      {{T1, T1 + 10000000}, false, 13, 4},
      {{T1, T1 + 10000000}, true, 11, 2},
      {{T1 + 200, T1, T1 + 100}, false, 9 + 2 * 1, 1},
      {{T1, T1 + 256}, false, 11, 2},
      {{T1, T1 + 65536}, false, 13, 4},
      {{T1, T1 + (1ULL << 32)}, false, 15, 6},
      {{T1, T1 + (1ULL << 48)}, false, 17, 8},
      {{T1, 0, T2, T3, T4, T1 + 1, T2 + 2, T3 + 3}, false, 9 + 7 * 8, 8},
      {{0, 0}, false, 10, 1},
  };
  for (const pack_case& c : cases) {
    SCOPED_TRACE(c.times.size());
    byte_array out{0xEE};  // appended to, not replaced
    EXPECT_EQ(pack_time_set(c.times, out, c.ms), c.size);
    ASSERT_EQ(out.size(), 1u + c.size);
    EXPECT_EQ(out[0], 0xEE);
    const byte* p = out.data() + 1;
    // The first byte holds the count less one in its low three bits, which limits a set to eight
    // times, and the millisecond flag in bit 6. The width less one is in bits 4 to 6 of the ninth
    // byte.
    EXPECT_EQ(p[0] & 7, int(c.times.size() - 1));
    EXPECT_EQ(((p[8] >> 4) & 7) + 1u, c.width);
    EXPECT_EQ((p[0] >> 6) & 1, c.ms ? 1 : 0);
    std::vector<ulong64> back;
    EXPECT_EQ(decode_packed_times(p, c.size, back), c.size);
    if (!c.ms) {
      EXPECT_EQ(back, c.times);
    }
  }
  // Milliseconds round-trip for times on whole milliseconds.
  byte_array out;
  // The gaps are 5000 ms and 7 ms. The larger one needs two bytes and the width is shared, so the
  // size is 9 + 2 * 2 = 13. The times come back in the order given, not sorted.
  const std::vector<ulong64> ms_times = {T1 + 50000000, T1, T1 + 70000};
  ASSERT_EQ(pack_time_set(ms_times, out, true), 13);
  std::vector<ulong64> back;
  decode_packed_times(out.data(), uint32(out.size()), back);
  EXPECT_EQ(back, ms_times);

  // Refusals: nothing appended.
  out.clear();
  EXPECT_EQ(pack_time_set({}, out, false), 0);
  // Nine times do not fit the three-bit count. One time with the top bit set is enough to refuse
  // the whole set.
  EXPECT_EQ(pack_time_set(std::vector<ulong64>(9, T1), out, false), 0);
  EXPECT_EQ(pack_time_set({T1, 1ULL << 63}, out, false), 0);
  EXPECT_TRUE(out.empty());
}

// Packed lists come from records: a header whose count and width claim more
// than the buffer holds is refused.
TEST(MacbRows, DecodePackedTimesStaysInsideBuffer) {
  byte_array packed;
  ASSERT_EQ(pack_time_set({T1, T2, T3}, packed, false), 9 + 2 * 8);
  // Tries every length from 0 to the full 25 bytes. From 9 on the header is complete but still
  // claims 16 bytes of differences, so the decoder has to compare that claim with the length it
  // was given.
  for (uint32 n = 0; n <= packed.size(); ++n) {
    SCOPED_TRACE(n);
    // The block is just n bytes long, so a read past the end leaves the allocation, where a memory
    // checker can notice it; in the packed array it would land on valid bytes. For n = 0 the
    // decoder gets a null pointer.
    std::unique_ptr<byte[]> exact(new byte[n ? n : 1]);
    std::copy(packed.begin(), packed.begin() + n, exact.get());
    std::vector<ulong64> out;
    const uint32 used = decode_packed_times(n ? exact.get() : nullptr, n, out);
    if (n == packed.size()) {
      EXPECT_EQ(used, n);
      EXPECT_EQ(out, (std::vector<ulong64>{T1, T2, T3}));
    } else {
      // A shortened list counts as not read at all: the result is 0, not the number of bytes that
      // could be used.
      EXPECT_EQ(used, 0u);
    }
  }
}
