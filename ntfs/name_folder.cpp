/*
 * Matches a name's parent reference to a folder by 48-bit entry, then sequence number; both
 * builders clear m_any so holds applies that test.
 */
#include "ntfs/name_folder.h"

#include "ntfs/mft_record.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

}  // namespace

bool parent_names_folder(ulong64 parent, ulong64 folder, ushort16 sequence, bool in_use) {
  if ((parent & ENTRY_MASK) != (folder & ENTRY_MASK)) return false;
  const ushort16 wanted = ushort16(parent >> 48);
  // Wanted 5 against sequence 6 matches only when the record is not in use.
  return wanted == 0 || sequence == 0 || wanted == sequence || (!in_use && ushort16(wanted + 1) == sequence);
}

name_folder name_folder::of_record(ulong64 entry, byte_span record) {
  name_folder folder;
  folder.m_any = false;
  folder.m_entry = entry & ENTRY_MASK;
  uint32 sequence = 0, flags = 0;
  // If either read fails, the sequence stays 0 and the entry alone decides.
  if (record.read_u16(MFT_REC_SEQUENCE, sequence) && record.read_u16(MFT_REC_FLAGS, flags)) {
    folder.m_sequence = ushort16(sequence);
    folder.m_in_use = (flags & MFT_REC_FLAG_IN_USE) != 0;
  }
  return folder;
}

name_folder name_folder::of_reference(ulong64 parent) {
  name_folder folder;
  folder.m_any = false;
  folder.m_entry = parent & ENTRY_MASK;
  // m_in_use stays true, so the one-below match is off.
  folder.m_sequence = ushort16(parent >> 48);
  return folder;
}
