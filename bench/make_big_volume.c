/* Builds an NTFS volume holding many empty files, for the record-scan
 * benchmark: mkntfs on a sparse file, then the files are created through
 * libntfs-3g directly (no mount), in folders of at most FOLDER_FILES files
 * (100,000 when not given).
 *
 *   make_big_volume IMAGE FILES [SIZE_MIB [FOLDER_FILES]]
 *
 * The volume is built in IMAGE.tmp and renamed to IMAGE when whole. */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/dir.h>

extern char** environ;

enum { DEFAULT_FOLDER_FILES = 100000 };

/* A name of plain ASCII as NTFS UTF-16 units; returns the unit count. */
static int ascii_units(const char* text, ntfschar* out, int capacity) {
  int n = 0;
  for (; text[n] && n < capacity; ++n) out[n] = cpu_to_le16((unsigned char)text[n]);
  return n;
}

static int run_mkntfs(const char* path) {
  char* argv[] = {"mkntfs", "-F", "-Q", "-q", "-T", "-s", "512", "-c",        "4096", "-L",
                  "BIGVOL", "-p", "0",  "-S", "63", "-H", "255", (char*)path, NULL};
  pid_t pid;
  if (posix_spawnp(&pid, "mkntfs", NULL, NULL, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

static ntfs_inode* create_in(ntfs_inode* dir, const char* name, mode_t type) {
  ntfschar units[64];
  int n = ascii_units(name, units, 64);
  return ntfs_create(dir, const_cpu_to_le32(0), units, (u8)n, type);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s IMAGE FILES [SIZE_MIB [FOLDER_FILES]]\n", argv[0]);
    return 2;
  }
  const char* image = argv[1];
  long files = strtol(argv[2], NULL, 10);
  long size_mib = argc > 3 ? strtol(argv[3], NULL, 10) : 4096;
  long folder_files = argc > 4 ? strtol(argv[4], NULL, 10) : DEFAULT_FOLDER_FILES;
  if (files <= 0 || size_mib < 16 || folder_files <= 0) return 2;
  char tmp[4096];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", image) >= (int)sizeof tmp) return 2;

  unlink(tmp);
  int fd = open(tmp, O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0 || ftruncate(fd, (off_t)size_mib << 20) != 0) {
    fprintf(stderr, "cannot make %s: %s\n", tmp, strerror(errno));
    return 1;
  }
  close(fd);
  if (run_mkntfs(tmp) != 0) {
    fprintf(stderr, "mkntfs failed on %s\n", tmp);
    return 1;
  }

  ntfs_volume* vol = ntfs_mount(tmp, NTFS_MNT_NONE);
  if (!vol) {
    fprintf(stderr, "cannot open %s through libntfs-3g: %s\n", tmp, strerror(errno));
    return 1;
  }
  ntfs_inode* root = ntfs_inode_open(vol, FILE_root);
  ntfs_inode* folder = NULL;
  int ok = root != NULL;
  char name[64];
  for (long i = 0; ok && i < files; ++i) {
    if (i % folder_files == 0) {
      if (folder) ntfs_inode_close(folder);
      snprintf(name, sizeof name, "d%03ld", i / folder_files);
      folder = create_in(root, name, S_IFDIR);
      ok = folder != NULL;
      if (!ok) break;
    }
    snprintf(name, sizeof name, "file_%07ld.txt", i);
    ntfs_inode* ni = create_in(folder, name, S_IFREG);
    if (!ni) {
      ok = 0;
      break;
    }
    ntfs_inode_close_in_dir(ni, folder);
    if ((i + 1) % 50000 == 0) {
      printf("make_big_volume: %ld of %ld files\n", i + 1, files);
      fflush(stdout);
    }
  }
  if (!ok) fprintf(stderr, "file creation failed: %s\n", strerror(errno));
  if (folder) ntfs_inode_close(folder);
  if (root) ntfs_inode_close(root);
  if (ntfs_umount(vol, FALSE) != 0) ok = 0;
  if (!ok || rename(tmp, image) != 0) {
    unlink(tmp);
    return 1;
  }
  return 0;
}
