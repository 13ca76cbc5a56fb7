// The vol data and plix tabs' numbers without a display: the offset field's
// forms, steps, cluster and byte offsets, record positions, saved-cluster
// names, the index allocation's size checks and the plix header.
#include <gtest/gtest.h>

#include <string>

#include "gui/plix_tab.h"
#include "gui/vol_data_offsets.h"

namespace {

// The largest ulong64. The tables below use it to reach the edges where adding, multiplying or
// stepping would wrap round to a small number.
const ulong64 top = ~0ull;

// Each row is formatted and the result is read back, so the two functions are held to the same
// text form. Hex is padded to eight digits but grows for wider values: 0x300 gives 0x00000300,
// while 0x123456789a keeps its ten digits.
TEST(VolDataOffsets, FieldTextBothWays) {
  struct {
    ulong64 value;
    bool decimal;
    const char* text;
  } cases[] = {
      {0, false, "0x00000000"},
      {0x300, false, "0x00000300"},
      {0x2100000, false, "0x02100000"},
      {0x123456789a, false, "0x123456789a"},
      {top, false, "0xffffffffffffffff"},
      {612, true, "612"},
      {0, true, "0"},
      {top, true, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offset_field_text(c.value, c.decimal), c.text);
    // Both outputs start out wrong (no row has the value 1, and the flag is inverted), so a reader
    // that leaves either one unset fails the row.
    ulong64 value = 1;
    bool decimal = !c.decimal;
    read_offset_field(c.text, value, decimal);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(decimal, c.decimal) << c.text;
  }
}

// Typed text need not be in the padded form. The flag turns false only for a 0x or 0X prefix:
// "x10" is read as hex 16 and "o17" as octal 15, yet both report decimal. Empty or unreadable text
// gives 0 instead of keeping the old value, and "0xZZ" still counts as hex.
TEST(VolDataOffsets, FieldReadsTypedText) {
  struct {
    const char* text;
    ulong64 value;
    bool decimal;
  } cases[] = {
      {"0X100", 0x100, false}, {"100", 100, true}, {"", 0, true},      {"junk", 0, true},
      {"x10", 16, true},       {"o17", 15, true},  {"0xZZ", 0, false},
  };
  for (const auto& c : cases) {
    ulong64 value = 99;
    bool decimal = !c.decimal;
    read_offset_field(c.text, value, decimal);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(decimal, c.decimal) << c.text;
  }
}

// Unlike the offset field, the label's hex is not padded.
TEST(VolDataOffsets, SizeLabel) {
  EXPECT_EQ(size_label_text(0x400, true), "Size:   0x400");
  EXPECT_EQ(size_label_text(1024, false), "Size:   1024");
  EXPECT_EQ(size_label_text(0x10000, true), "Size:   0x10000");
}

// The two directions treat the edge differently. Stepping back clamps, so 100 - 512 lands on 0 and
// counts as a move; stepping forward is all or nothing, so top - 100 stays put because adding 512
// would wrap. In cluster units the step is one, whatever the size.
TEST(VolDataOffsets, Steps) {
  struct {
    ulong64 value;
    bool forward;
    bool cluster_unit;
    ulong64 size;
    ulong64 after;
    bool moved;
  } cases[] = {
      {100, true, false, 512, 612, true},               // down by a sector
      {0x100, true, false, 512, 0x300, true},           //
      {100, false, false, 512, 0, true},                // up stops at 0
      {0, false, false, 512, 0, false},                 // nothing before 0
      {1024, false, false, 512, 512, true},             //
      {8, true, true, 4096, 9, true},                   // clusters step by one
      {8, false, true, 4096, 7, true},                  //
      {0, false, true, 4096, 0, false},                 //
      {top - 512, true, false, 512, top, true},         // the last whole step
      {top - 100, true, false, 512, top - 100, false},  // would wrap: stays
      {top, true, true, 4096, top, false},              //
      {top, false, false, 512, top - 512, true},        //
      {5, true, false, 0, 5, false},                    // no block size
  };
  for (const auto& c : cases) {
    ulong64 value = c.value;
    // The step changes value in place, so the result is compared with after on the next line, and
    // messages print c.value to show the start.
    EXPECT_EQ(step_offset(value, c.forward, c.cluster_unit, c.size), c.moved) << c.value;
    EXPECT_EQ(value, c.after) << c.value << (c.forward ? " forward" : " back");
  }
}

// The largest cluster that fits is top / 4096 = 2^52 - 1; the next one would start at byte 2^64,
// which wraps to 0. A refused conversion returns false and sets the bytes to 0.
TEST(VolDataOffsets, ClustersAndBytes) {
  struct {
    ulong64 cluster;
    ulong64 size;
    bool fits;
    ulong64 bytes;
  } cases[] = {
      {8, 4096, true, 0x8000},
      {0, 4096, true, 0},
      {8, 0, false, 0},
      {top / 4096, 4096, true, (top / 4096) * 4096},
      {top / 4096 + 1, 4096, false, 0},
  };
  for (const auto& c : cases) {
    ulong64 bytes = 1;
    EXPECT_EQ(cluster_to_byte(c.cluster, c.size, bytes), c.fits) << c.cluster;
    EXPECT_EQ(bytes, c.bytes) << c.cluster;
  }
  // The way back rounds down, so the last byte of cluster 8 (0x8fff) still gives 8. A zero cluster
  // size gives 0 instead of a division by zero.
  EXPECT_EQ(byte_to_cluster(0x8000, 4096), 8u);
  EXPECT_EQ(byte_to_cluster(0x8fff, 4096), 8u);
  EXPECT_EQ(byte_to_cluster(0x8000, 0), 0u);
}

// On a volume the result is volume_position + volume_start, divided by the cluster size in cluster
// units: 0x4011400 / 4096 = 0x4011. A volume_position of 0 means not found and must fail even with
// a nonzero start, or the start itself would pass for the record's place. Exported, only entry x
// record_size counts: 68 x 1024 = 69632.
TEST(VolDataOffsets, RecordPositions) {
  struct {
    bool exported;
    ulong64 entry, record_size, volume_position, volume_start;
    bool cluster_unit;
    ulong64 cluster, expected;
    bool known;
  } cases[] = {
      {false, 68, 1024, 0x4011000, 0, false, 4096, 0x4011000, true},
      {false, 68, 1024, 0x4011000, 0x2100000, false, 4096, 0x6111000, true},  // partition start included
      {false, 68, 1024, 0x4011400, 0, true, 4096, 0x4011, true},              // the cluster holding it
      {true, 68, 1024, 0x4011000, 0x2100000, false, 4096, 68 * 1024, true},   // exported: entry x size
      {true, 68, 1024, 0, 0, true, 4096, 68 * 1024, true},                    // never divided
      {false, 1, 1024, top, 1, false, 4096, 0, false},                        // does not fit
      {true, top, 1024, 0, 0, false, 4096, 0, false},                         //
      {false, 70000, 1024, 0, 0x100000, false, 4096, 0, false},               // the volume did not find it
  };
  for (const auto& c : cases) {
    // Starting from 1 shows that a failed lookup really writes 0.
    ulong64 position = 1;
    EXPECT_EQ(record_position(c.exported, c.entry, c.record_size, c.volume_position, c.volume_start, c.cluster_unit,
                              c.cluster, position),
              c.known)
        << c.entry << " " << c.volume_position;
    EXPECT_EQ(position, c.expected) << c.entry << " " << c.volume_position;
  }
}

TEST(VolDataOffsets, SavedClusterNames) {
  std::string bin, txt;
  cluster_save_names("/tmp/out/rec", 0x4011000, bin, txt);
  EXPECT_EQ(bin, "/tmp/out/rec_cluster_offset_0x4011000.bin");
  EXPECT_EQ(txt, "/tmp/out/rec_cluster_offset_0x4011000.txt");
  // The strings still hold the first pair of names, so this also shows that they are replaced, not
  // appended to. Offset 0 is written as 0x0.
  cluster_save_names("x", 0, bin, txt);
  EXPECT_EQ(bin, "x_cluster_offset_0x0.bin");
}

// The two checks are independent. The question depends on the cluster count, not the byte count: 2
// MiB is 512 clusters of 4096 and passes silently, but 4096 clusters of 512 and asks. A zero
// cluster size both asks and does not fit, while an unknown volume size sets no limit.
TEST(VolDataOffsets, IndexAllocationSizes) {
  struct {
    ulong64 bytes, cluster, total_clusters;
    bool question, fits;
  } cases[] = {
      {512 * 4096ull, 4096, 16384, false, true},     // exactly 512 clusters: no question
      {512 * 4096ull + 1, 4096, 16384, true, true},  //
      {2 << 20, 512, 32768, true, true},             // 4096 clusters of 512
      {16384 * 4096ull, 4096, 16384, true, true},    // the whole volume
      {16385 * 4096ull, 4096, 16384, true, false},   // beyond it
      {top, 4096, 0, true, true},                    // volume size unknown
      {top, 4096, top, true, true},                  // volume bytes overflow: no limit to test
      {4096, 0, 100, true, false},                   // no cluster size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indx_allocation_needs_question(c.bytes, c.cluster), c.question) << c.bytes << " " << c.cluster;
    EXPECT_EQ(indx_allocation_fits_volume(c.bytes, c.cluster, c.total_clusters), c.fits) << c.bytes << " " << c.cluster;
  }
}

// The choice picks the fourth line and no_dups the fifth.
TEST(PlixReport, HeaderLines) {
  struct {
    uint32 choice;
    bool no_dups;
    const char* fourth;
    const char* fifth;
  } cases[] = {
      {119, false, "Only displaying valid entries.", "Duplicates entries are shown."},
      {120, false, "Only displaying 'slack' entries.", "Duplicates entries are shown."},
      {121, true, "Displaying both valid and 'slack' entries.",
       "No duplicate entries are shown (duplicates are defined to contain both the same name and timestamps)."},
  };
  for (const auto& c : cases) {
    // The inode argument is fixed at 121 and only happens to equal the last row's choice. The
    // whole string is compared, so the header must end right after the fifth line.
    const std::string header = plix_report_header(L"[root]/bigdir", 121, 5000, 4800, c.choice, c.no_dups);
    EXPECT_EQ(header, std::string("INDX entries for directory: [root]/bigdir, inode: 121\n"
                                  "Total number of entries found (w/ dups) w/o any filters: 5000\n"
                                  "Total number of unique (w/o dups) entries found w/o any filters: 4800\n") +
                          c.fourth + "\n" + c.fifth + "\n");
  }
  // The wide path must come out as UTF-8, U+00DC as the bytes c3 9c. The \x9c escape ends at the n
  // only because n is not a hex digit; a letter from a to f there would be taken into the escape.
  EXPECT_NE(plix_report_header(L"[root]/\u00dcn", 5, 0, 0, 121, false).find("[root]/\xc3\x9cn, inode: 5"),
            std::string::npos);
}

}  // namespace
