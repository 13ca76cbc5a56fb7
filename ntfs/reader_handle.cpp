/*
 * Moves and replaces the reader pointer together with its ownership flag; an owned reader is
 * deleted before another takes its place.
 */
#include "ntfs/reader_handle.h"

#include "disk/raw_disk_io.h"

reader_handle& reader_handle::operator=(reader_handle&& other) noexcept {
  // Self-assignment must skip reset, which would drop the handle's own reader.
  if (this != &other) {
    reset();
    m_reader = other.m_reader;
    m_owned = other.m_owned;
    other.m_reader = nullptr;
    other.m_owned = false;
  }
  return *this;
}

void reader_handle::own(RAW_DISK_IO* reader) {
  reset();
  m_reader = reader;
  m_owned = true;
}

void reader_handle::borrow(RAW_DISK_IO* reader) {
  reset();
  m_reader = reader;
  m_owned = false;
}

void reader_handle::reset() {
  if (m_owned) delete m_reader;
  m_reader = nullptr;
  m_owned = false;
}
