// The one module through which the programs write files. A file is
// written in exactly two ways: made new beneath a held folder
// (create_new_file_at: O_CREAT | O_EXCL | O_NOFOLLOW, 0644, after the write
// guard of the run or the window has been asked), or appended to as an
// existing output under its lock (output_file::open_append). A stream that
// keeps no file (a FIFO, a socket, a terminal, /dev/null) is written as it
// is. Nothing here truncates, replaces or renames over a file, or writes
// through a symbolic link. The writer also makes the folders outputs land
// in, each beneath a folder held open (make_folder_at), and takes back the
// names it made. No other object calls a function of the system that makes,
// removes, renames, links or truncates a host file: a check of the built
// objects' symbols keeps it so, and a check of the sources keeps the other
// opens' flags to reading.
//
// output_file: a file the program writes its results into, as a stream
// buffer. A new file is created exclusively (an existing name, or a link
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

// What the writer asks before it makes a name or writes a file: whether new
// names may be made in the folder open as dirfd, and whether what is open
// as fd may be written. The run's or the window's write guard
// (disk/write_guard.h) answers, knowing the inputs open and what they are
// stored on. A refusal names what it was asked about (what) and says why.
class output_guard {
 public:
  virtual bool allows_folder(int dirfd, const std::string& what, std::string& refusal) const = 0;
  virtual bool allows_descriptor(int fd, const std::string& what, std::string& refusal) const = 0;

 protected:
  ~output_guard() = default;
};

// The folder that path lies in beneath the folder open as folder (AT_FDCWD:
// the working folder), opened as the kernel resolves it (links and ".."
// included; the path is split at its last '/' only), and path's last name.
// False with the errno (EISDIR for a path that ends in '/') when it cannot
// be opened or names no file.
bool open_parent_folder(int folder, const std::string& path, int& parent, std::string& name, int& error);

// How create_new_file_at opens what it makes, bits combined with '|':
// written only (NEW_FILE_WRITE), read back as well (NEW_FILE_READ_BACK),
// every write at the end, after what another writer put there
// (NEW_FILE_APPEND).
enum : int { NEW_FILE_WRITE = 0, NEW_FILE_READ_BACK = 1, NEW_FILE_APPEND = 2 };

// The one way a file the programs write is made: path made new beneath the
// folder open as folder (AT_FDCWD: the working folder), opened for use (the
// NEW_FILE_ bits; anything else is refused, EINVAL). The folder the name
// lies in is held (open_parent_folder) and asked of guard first; a name
// that exists (links followed) is refused with the guard's reason when the
// guard refuses it (an input, a hard link to one), else as never replaced;
// the name is then made with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0644 under
// the umask, and what was made is asked of guard (taken back when
// refused). The descriptor, or -1 with why (what named first: "<what> exists,
// and an existing file is never replaced") and errno set (EEXIST for a name
// taken, EPERM for the guard's refusal).
int create_new_file_at(int folder, const std::string& path, int use, const output_guard& guard, const std::string& what,
                       std::string& why);
int create_new_file(const std::string& path, int use, const output_guard& guard, const std::string& what,
                    std::string& why);
// bytes as a new file at path (create_new_file); a write that fails takes
// the file back. False with why.
bool write_new_file(const std::string& path, const std::string& bytes, const output_guard& guard,
                    const std::string& what, std::string& why);
// The new file made and written whole as temp in the folder open as from
// given the name name in the folder open as to, which guard is asked about
// first (what names it), never replacing anything: a rename that refuses an
// existing name, or on a file system without one a hard link (linked set;
// the temporary name then stays for its maker to remove). 0 when placed,
// else the errno (EEXIST: the name is taken; EPERM: the guard refused, why
// says so).
int place_new_file(int from, const std::string& temp, int to, const std::string& name, const output_guard& guard,
                   const std::string& what, bool& linked, std::string& why);
// Lengthens the file open as fd, which this program made and wrote, to
// length (a hole at its end); a file is never cut here. 0, or the errno
// (EINVAL for a length below the file's size).
int extend_new_file(int fd, ulong64 length);

class output_file : public std::streambuf {
 public:
  output_file() = default;
  ~output_file() override;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // The opens below hold the folder the file lies in beneath the folder
  // open as folder (AT_FDCWD: the working folder; the path forms start
  // there), as create_new_file_at does, and ask guard of what they open
  // before a byte is written; false with why, what named first.
  // A new file (create_new_file_at), read and written, appended to.
  bool create_at(int folder, const std::string& path, const output_guard& guard, const std::string& what,
                 std::string& why);
  bool create(const std::string& path, const output_guard& guard, const std::string& what, std::string& why);
  // The new file open as fd that the caller just made (create_new_file_at,
  // O_APPEND), named path in messages, taken over as made here: locked and
  // written as by create. fd is this object's from the call on.
  bool take_new_file(int fd, const std::string& path, std::string& why);
  // The existing regular file at path (never through a symbolic link),
  // written after its end; a path that names nothing is created as by
  // create.
  bool open_append_at(int folder, const std::string& path, const output_guard& guard, const std::string& what,
                      std::string& why);
  bool open_append(const std::string& path, const output_guard& guard, const std::string& what, std::string& why);
  // The existing stream at path (is_output_stream), links followed, opened
  // for writing without create or truncate: a FIFO (waiting for its reader),
  // a socket (connected), a terminal or /dev/null, /dev/zero, /dev/full.
  // Any other character device is refused.
  bool open_stream_at(int folder, const std::string& path, const output_guard& guard, const std::string& what,
                      std::string& why);
  bool open_stream(const std::string& path, const output_guard& guard, const std::string& what, std::string& why);
  // The open descriptor fd (standard output), named name in messages,
  // written through a duplicate of its own: nothing is made, locked,
  // removed or cut back, as the file is not this object's. False with why
  // when it cannot be duplicated.
  bool take_descriptor(int fd, const std::string& name, std::string& why);
  // The open the rules choose for path: open_stream for a stream, else
  // open_append with append, else create.
  bool open_output_at(int folder, const std::string& path, bool append, const output_guard& guard,
                      const std::string& what, std::string& why);
  bool open_output(const std::string& path, bool append, const output_guard& guard, const std::string& what,
                   std::string& why);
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

  // Holds the folder path lies in beneath folder (open_parent_folder) for
  // the opens, leaving path's last name in name; false with why (what
  // named first) when it cannot be opened.
  bool hold_parent(int folder, const std::string& path, const std::string& what, std::string& name, std::string& why);
  void release_folder();
  // The opens, in the folder held.
  bool create_held(const std::string& name, const output_guard& guard, const std::string& what, std::string& why);
  bool append_held(const std::string& name, const output_guard& guard, const std::string& what, std::string& why);
  bool stream_held(const std::string& name, const output_guard& guard, const std::string& what, std::string& why);
  bool take(const std::string& path, int fd, bool made, ulong64 start);
  // take for a regular file: locked and measured.
  bool take_file(const std::string& path, int fd, bool made, const std::string& what, std::string& why);
  // A wait that a signal interrupted ends when a stop was asked.
  bool stop_asked() const { return m_running && !m_running->load(); }
  void unlock();

  // The folder the file was opened in (a descriptor of this object's, or
  // AT_FDCWD for a descriptor taken over) and its name there.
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

// Takes back what this program made (a temporary name once the file is
// placed, an output left empty, a folder it made): removes name in the
// folder held open as folder while it is still the file (or, with
// is_folder, the empty folder) of that device and inode; a name that leads
// elsewhere now is left alone. The one way a name is removed. False when
// nothing was removed.
bool remove_if_still(int folder, const std::string& name, ulong64 device, ulong64 inode, bool is_folder);

// Makes the folder name beneath the folder held open as folder, mode 0755
// under the umask; nothing is made by a path from elsewhere. 0, or the
// errno (EEXIST: the name is taken).
int make_folder_at(int folder, const std::string& name);

// Opens /dev/null for the standard descriptor fd the program was started
// without: for reading as standard input (fd 0), else for writing, which
// keeps nothing. The descriptor opened (the lowest free one), or -1.
int open_null_device(int fd);

// The reason output_file's opens give for the system's error error
// ("exists, and an existing file is never replaced", "cannot be opened:
// ...").
std::string output_open_refusal(int error);
