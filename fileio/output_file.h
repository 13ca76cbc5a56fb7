// output_file: a file the program writes its results into, as a stream
// buffer, under the rule that a file that exists is never replaced or
// emptied. A new file is created exclusively (an existing name, or a link
// planted under it, is refused), mode 0644 under the user's umask. Appending
// opens an existing regular file (never through a symbolic link) and writes
// after what it holds (start_on_new_line ends a last line that lacks its
// line end). A file (new or appended) is locked against other writers that
// lock it from the open until the first write, so that what it holds at the
// open (size_at_open) is what this object's first bytes follow: of several
// runs appending to one empty file, one writes a header. Held until the
// close (hold_lock_to_close), no other writer's lines come between this
// object's, and a failed write cuts back only its own bytes.
// A stream that replaces nothing when written to (a
// FIFO, a socket, a terminal, /dev/null) is opened as it is, through links
// too, so that /dev/stdout and a shell's /dev/fd/N work. Writes go straight
// to the file; a write that fails or falls short (a full disk, a file size
// limit) cuts a file back to the end of the last whole line that reached it,
// so every whole line written stays and the file never ends in half a line.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Whether the file of status st is one of the files open as sources: the
// same device and inode (a hard link included), or the same block device by
// its number.
bool is_open_source(const struct stat& st, const std::vector<int>& sources);
// The one way a file the program writes is made: path created new
// (O_CREAT | O_EXCL | O_NOFOLLOW, 0644 under the umask) and opened with
// access (O_WRONLY, O_RDWR, with O_APPEND where wanted), never replacing,
// emptying or writing through anything that is there. A path that leads to
// one of sources (open descriptors of what is being read) is refused as
// that before anything is made. The descriptor, or -1 with why ("exists,
// and an existing file is never replaced", "is the source being read, and
// is never written", ...) and errno set.
int create_new_file(const std::string& path, int access, const std::vector<int>& sources, std::string& why);
// The same for name beneath the folder held open as folder (AT_FDCWD: the
// working folder), so that what the name lies in cannot be swapped between
// the check of that folder and the create.
int create_new_file_at(int folder, const std::string& name, int access, const std::vector<int>& sources,
                       std::string& why);

class output_file : public std::streambuf {
 public:
  output_file() = default;
  ~output_file() override;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // A new file at path (create_new_file); false with why ("exists, and is
  // never replaced", ...) when it cannot be made.
  bool create(const std::string& path, std::string& why);
  // The same, refusing a path that is one of sources (open descriptors of
  // what the writer reads).
  bool create(const std::string& path, const std::vector<int>& sources, std::string& why);
  // The new file open as fd that the caller just made (create_new_file_at,
  // O_APPEND), named path in messages, taken over as made here: locked and
  // written as by create. fd is this object's from the call on.
  bool take_new_file(int fd, const std::string& path, std::string& why);
  // The existing regular file at path, written after its end; a path that
  // names nothing is created as by create.
  bool open_append(const std::string& path, std::string& why);
  // The existing stream at path (is_output_stream), links followed, opened
  // for writing without create or truncate: a FIFO (waiting for its reader),
  // a socket (connected), a terminal or /dev/null, /dev/zero, /dev/full.
  // Any other character device is refused.
  bool open_stream(const std::string& path, std::string& why);
  // The open descriptor fd (standard output), named name in messages,
  // written through a duplicate of its own: nothing is made, locked,
  // removed or cut back, as the file is not this object's. False with why
  // when it cannot be duplicated.
  bool take_descriptor(int fd, const std::string& name, std::string& why);
  // The open the rules choose for path: open_stream for a stream, else
  // open_append with append, else create.
  bool open_output(const std::string& path, bool append, std::string& why);
  // The same opens at name in the folder held open as folder (AT_FDCWD:
  // the working folder), every rule kept: the file is made, looked at,
  // opened and removed (remove_if_unused) through a descriptor of that
  // folder this object holds, whatever its path leads to meanwhile; name
  // names it in nothing but those calls.
  bool create_at(int folder, const std::string& name, std::string& why);
  bool create_at(int folder, const std::string& name, const std::vector<int>& sources, std::string& why);
  bool open_append_at(int folder, const std::string& name, std::string& why);
  bool open_stream_at(int folder, const std::string& name, std::string& why);
  bool open_output_at(int folder, const std::string& name, bool append, std::string& why);
  // What the opens may wait for (a FIFO's reader, another writer's lock)
  // is tried again every few tens of milliseconds, never waited for in a
  // call, and ends once running turns false, whenever that happens: the
  // open fails and interrupted() says why. on_lock_wait is called once
  // before waiting for a lock another writer holds.
  void set_waits(const std::atomic<bool>* running, std::function<void()> on_lock_wait);
  // The lock of the next open is held until the close, not the first write.
  void hold_lock_to_close() { m_hold_lock = true; }
  // The last open failed because a stop was asked while it waited.
  bool interrupted() const { return m_interrupted; }
  bool is_open() const { return m_fd >= 0; }
  // The descriptor open (to ask about it; it stays this object's); -1 when
  // none is.
  int descriptor() const { return m_fd; }
  // This object made the file (it did not exist before).
  bool made_here() const { return m_made; }
  // The size of the file at the open (0 for a new file or a stream), the
  // line end it was given included.
  ulong64 size_at_open() const { return m_start; }
  // The status of the open file or stream (fstat); false when none is open.
  bool status(struct stat& st) const;
  // Before the first write to a file that holds bytes: a last line without
  // its line end gets one, so that what is written starts a line of its
  // own (size_at_open counts it). False, with why, when that write fails.
  bool start_on_new_line(std::string& why);
  // Bytes written since the open (after a failure: those kept).
  ulong64 bytes_written() const { return m_written; }
  // Line ends among them.
  ulong64 lines_written() const { return m_lines; }
  // The errno of the write or close that failed; 0 while none did.
  int error() const { return m_error; }
  // Closes the file; false when a write or the close failed.
  bool close();
  // Closes and removes the file when this object made it and nothing was
  // written to it (a run that ended before its first row); a file that was
  // there before is never removed.
  void remove_if_unused();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool write_piece(const char* s, size_t n);
  // Counts the line ends of n bytes written whole at s.
  void note_lines(const char* s, size_t n);
  // After a failed write that put the first done bytes of s: the file cut
  // back to its last whole line (a stream, which cannot be cut, keeps them).
  void keep_whole_lines(const char* s, size_t done);

  // Holds a descriptor of folder (AT_FDCWD as it is) for the opens at it;
  // false with why when it cannot be duplicated.
  bool hold_folder(int folder, std::string& why);
  void release_folder();
  bool take(const std::string& path, int fd, bool made, ulong64 start);
  // take for a regular file: locked and measured.
  bool take_file(const std::string& path, int fd, bool made, std::string& why);
  // A wait that a signal interrupted ends when a stop was asked.
  bool stop_asked() const { return m_running && !m_running->load(); }
  void unlock();

  // The folder the file was opened in (a descriptor of this object's, or
  // AT_FDCWD) and its name there.
  int m_folder = AT_FDCWD;
  std::string m_path;
  int m_fd = -1;
  bool m_made = false;
  ulong64 m_start = 0;  // the file's size at the open
  ulong64 m_written = 0;
  ulong64 m_lines = 0;
  ulong64 m_line_end = 0;  // bytes since the open up to the last line end written
  int m_error = 0;
  const std::atomic<bool>* m_running = nullptr;
  std::function<void()> m_on_lock_wait;
  bool m_interrupted = false;
  bool m_hold_lock = false;
  bool m_locked = false;
  // A failed write cuts the file back to its last whole line (not in a
  // descriptor taken as it is).
  bool m_cut_back = true;
};

// An output stream that writes through an output_file of its own.
class output_file_stream : public std::ostream {
 public:
  output_file_stream() : std::ostream(nullptr) { rdbuf(&m_file); }
  output_file& file() { return m_file; }

 private:
  output_file m_file;
};

// Whether path names, after its links, an existing FIFO, socket or
// character device: an output that is written to as a stream and never
// replaced or emptied (open_stream decides which devices it takes).
bool is_output_stream(const std::string& path);
// The same for name in the folder held open as folder.
bool is_output_stream_at(int folder, const std::string& name);

// Takes back what this program made: removes name in the folder held open
// as folder while it is still the file (or, with is_folder, the empty
// folder) of that device and inode; a name that leads elsewhere now is left
// alone. False when nothing was removed.
bool remove_if_still(int folder, const std::string& name, ulong64 device, ulong64 inode, bool is_folder);

// The reason output_file's opens give for the system's error error
// ("exists, and an existing file is never replaced", "cannot be opened:
// ...").
std::string output_open_refusal(int error);
