// Throughput of the column table: a million rows of the default CSV's
// columns (entry numbers, type, extension, size, the time split over its
// date and time columns, MACB, data type, other info, name, path and the
// various-data column) written to a null stream. Goal: 500,000 rows/s, so
// that writing stays well under the time a million-record walk takes.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "report/column_table.h"
#include "util/null_streams.h"

namespace {

// Indexes into both the row's cells and params.m_columns, so the order here must match that list
// entry for entry; COL_COUNT, being last, equals the 16 columns and sizes each row.
enum column_number {
  COL_ENTRY,
  COL_SEQNUM,
  COL_PARENT,
  COL_PARENT_SEQNUM,
  COL_TYPE,
  COL_EXT,
  COL_REF,
  COL_SIZE,
  COL_DATE,
  COL_TIME,
  COL_MACB,
  COL_DATA_TYPE,
  COL_OTHER,
  COL_NAME,
  COL_PATH,
  COL_VARIOUS,
  COL_COUNT
};

}  // namespace

int main() {
  cmd_params params(0, false);
  std::string separator = ",";
  params.set_csv_separator(separator, true);
  params.m_csv = true;
  // The date and time columns take their widths from the lengths of the format strings held in
  // params.
  const ulong64 date_width = params.m_date_format.size(), time_width = params.m_time_format.size();
  params.m_columns = {
      jx_variant_lite("mft entry", 10),    jx_variant_lite("mft seqnum", 10),
      jx_variant_lite("parent mft", 10),   jx_variant_lite("par seqnum", 10),
      jx_variant_lite("type", 7),          jx_variant_lite("ext", 9),
      jx_variant_lite("ref", 3),           jx_variant_lite("size data", 10),
      jx_variant_lite("date", date_width), jx_variant_lite("time-utc", time_width, 24, 0),
      jx_variant_lite("MACB", 33),         jx_variant_lite("data type", 14),
      jx_variant_lite("other info", 14),   jx_variant_lite("name", 15),
      jx_variant_lite("path", 60),         jx_variant_lite("various data types", 100),
  };

  null_out_stream out;
  const int rows = 1000000;
  const ulong64 base_time = 132223104000000000ull;  // 2020-01-01
  column_row row;
  // Timing starts after the column setup, so only filling and writing rows counts.
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rows; ++r) {
    const ulong64 entry = 64 + ulong64(r);
    // The same row object is refilled on each pass, so it is sized again before its cells are set.
    row.resize(COL_COUNT, false);
    row.set_text(COL_ENTRY, std::to_string(entry), 11, 0);
    row.set_number(COL_SEQNUM, 1 + r % 7, 2, 0x40000000);
    row.set_number(COL_PARENT, 5 + r % 1000, 8, 0);
    row.set_number(COL_PARENT_SEQNUM, 5, 2, 0x40000000);
    row.set_text(COL_TYPE, "file", 11, 0);
    row.set_text(COL_EXT, "docx", 11, 0x800000);
    row.set_number(COL_REF, 1, 4, 0x40000000);
    row.set_number(COL_SIZE, ulong64(r) * 37, 8, 4);
    // One value carries the whole timestamp in 100 ns units; no call sets COL_TIME. Rows lie about
    // 12.3 s apart, so a million of them span about 143 days and the date changes along the way.
    row.set_number(COL_DATE, base_time + ulong64(r) * 123456789ull, 12, 1);
    row.set_text(COL_MACB, "si:[m..b]; fn:[macb]", 11, 32);
    row.set_text(COL_DATA_TYPE, "$DATA", 11, 0);
    row.set_text(COL_OTHER, "", 11, 0);
    // The comma inside this name is also the separator, so each row includes a value that contains
    // it.
    row.set_text(COL_NAME, "Quarterly report, final.docx", 11, 0);
    row.set_text(COL_PATH, "\\Users\\examiner\\Documents\\Reports\\2021", 11, 0);
    row.set_text(COL_VARIOUS, "", 11, 0);
    output_column_row(out, row, params);
  }
  // The time covers the set calls as well as output_column_row.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The goal of 500,000 rows/s means 2 s for the million rows.
  const double rate = rows / s;
  std::printf("column table, default CSV columns: %d rows in %.2f s = %.0f rows/s (goal >= 500000 rows/s) %s\n", rows,
              s, rate, rate >= 500000 ? "ok" : "SLOW");
  note_bound("rows of the default CSV's columns per second", formatted_text("%.0f", rate), "at least 500000",
             rate >= 500000);
  // A missed goal shows in the printed line and the noted bound, not in the exit status.
  return 0;
}
