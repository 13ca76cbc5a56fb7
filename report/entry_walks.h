// The walks over a source's MFT: every entry, a range of entries, the
// entries of the inode filter, and the volume's free clusters searched for
// stray MFT records. Each hands the entries it takes to the writer the
// options chose; rows go to out, and a walk ends early once out fails or
// ctx.stop_asked(): before its next entry, the rows of the entries done
// written (an entry a stop cut short gives none). ctx.m_entries_written
// counts the entries that gave rows.
// What a walk cannot read of its source (records below the $MFT's data
// size, free clusters; the writers add streams) is counted in
// ctx.m_shortfall; a walk that cannot start puts why in ctx.m_walk_refusal.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "walk/mft_entries_ctx.h"

// Every entry, without a filter. True when the source opened and entry 0
// parsed.
bool walk_all_entries(std::ostream& out, mft_entries_ctx& ctx);
// Entries m_mft_start on (m_mft_range of them, or to the end), through the
// filters.
bool walk_inode_range(std::ostream& out, mft_entries_ctx& ctx);
// The entries of m_filter_inodes in ascending order, through the filters.
bool walk_inode_list(std::ostream& out, mft_entries_ctx& ctx);
// Records found in the runs of free clusters of an open volume, searched in
// large reads at steps of the smaller of a cluster and a record.
bool walk_unallocated_entries(std::ostream& out, mft_entries_ctx& ctx);

// The header of the table the options chose, when no row has written it
// yet (ctx.m_header_pending): a walk that selected nothing still gives its
// table's header. Nothing for a form without one (the path-only lines, the
// record dumps of -find_mft), or when the header is left out
// (ctx.m_header_omitted).
void write_owed_header(std::ostream& out, mft_entries_ctx& ctx);

// Rows gathered in one string whose room is kept when it is emptied, so a
// walk that hands its rows on in pieces allocates for them once. tellp
// gives the length held; the sink does not seek.
class row_text_sink : public std::streambuf {
 public:
  std::string m_text;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
};
