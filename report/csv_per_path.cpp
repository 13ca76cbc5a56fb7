#include "report/csv_per_path.h"

void write_csv_per_path(const mft_entry_info&, std::ostream&, mft_entries_ctx&, const std::wstring*) {}
