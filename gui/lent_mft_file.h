// Lends a volume's exported $MFT to a walking context for as long as this
// lives, and takes it back on every way out so that the context never
// deletes it.
#pragma once

#include "fileio/fileio.h"
#include "ntfs/ntfs.h"
#include "walk/mft_entries_ctx.h"

struct lent_mft_file {
  mft_entries_ctx& ctx;
  uni::fileio* lent = nullptr;
  lent_mft_file(mft_entries_ctx& c, CNtfs* volume) : ctx(c) {
    if (volume && volume->m_mft_file && !volume->get_disk()) ctx.m_mft_fileio = lent = volume->m_mft_file.get();
  }
  ~lent_mft_file() {
    if (lent && ctx.m_mft_fileio == lent) ctx.m_mft_fileio = nullptr;
  }
  lent_mft_file(const lent_mft_file&) = delete;
  lent_mft_file& operator=(const lent_mft_file&) = delete;
};
