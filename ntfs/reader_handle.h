// reader_handle: the source reader of a volume, and whether the volume owns
// it. An owned reader is deleted with the handle (or when another reader
// replaces it); a borrowed one belongs to the caller and is only forgotten.
#pragma once

class RAW_DISK_IO;

class reader_handle {
 public:
  reader_handle() = default;
  ~reader_handle() { reset(); }
  reader_handle(const reader_handle&) = delete;
  reader_handle& operator=(const reader_handle&) = delete;
  reader_handle(reader_handle&& other) noexcept : m_reader(other.m_reader), m_owned(other.m_owned) {
    other.m_reader = nullptr;
    other.m_owned = false;
  }
  reader_handle& operator=(reader_handle&& other) noexcept;

  // Takes a reader the volume made (deleted with the handle).
  void own(RAW_DISK_IO* reader);
  // Uses the caller's reader (never deleted here).
  void borrow(RAW_DISK_IO* reader);
  // Deletes an owned reader, forgets a borrowed one.
  void reset();

  RAW_DISK_IO* get() const { return m_reader; }
  RAW_DISK_IO* operator->() const { return m_reader; }
  explicit operator bool() const { return m_reader != nullptr; }
  bool owned() const { return m_reader && m_owned; }

 private:
  RAW_DISK_IO* m_reader = nullptr;
  bool m_owned = false;
};
