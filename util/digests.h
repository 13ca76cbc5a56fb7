// Message digests and checksums: MD5, SHA-1, SHA-256, CRC-32 (reflected
// polynomial 0xEDB88320), Adler-32, a fast 32-bit hash of byte strings, and
// whole-file hashers that stream a file in large chunks.
//
// Streaming use: a context on the stack, init, one update per chunk, final.
// Every operation tolerates a null context; update refuses an empty chunk
// without touching the state. md5_final leaves its context ready for a new
// message; sha1_final and sha256_final do not.
//
// MD5, SHA-1 and SHA-256 run in libcrypto (evp_digest) when it provides the
// algorithm, which is faster than the compression functions here (SHA-1 and
// SHA-256 use the CPU's SHA instructions). When it does not, the message is
// digested by the functions below on the context's own words; the choice is
// made when the message starts. The contexts own a libcrypto context and are
// therefore not copied.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/digests_evp.h"
#include "util/jx_types.h"

// ---- MD5
struct md5_ctx {
  uint32 m_state[4];
  uint32 m_bits[2];  // message length in bits, low word first
  byte m_buffer[64];
  evp_digest m_evp;  // the message, when libcrypto digests it
};

bool md5_init(md5_ctx* ctx);
void md5_set_initial_state(md5_ctx* ctx);
bool md5_update(md5_ctx* ctx, const void* data, uint32 len);
bool md5_final(byte digest[16], md5_ctx* ctx);
void md5_transform(uint32 state[4], const byte block[64]);
// Byte length a multiple of 4; words little-endian.
void md5_words_from_bytes(uint32* words, const byte* bytes, uint32 len);
// Writes ceil(len / 4) words as little-endian bytes.
void md5_bytes_from_words(byte* bytes, const uint32* words, uint32 len);

// ---- SHA-1
struct sha1_ctx {
  uint32 m_count[2];  // message length in bytes, low word first
  uint32 m_state[5];
  byte m_buffer[64];
  evp_digest m_evp;  // the message, when libcrypto digests it
};

bool sha1_init(sha1_ctx* ctx);
bool sha1_update(sha1_ctx* ctx, const void* data, uint32 len);
bool sha1_final(byte digest[20], sha1_ctx* ctx);
void sha1_transform(sha1_ctx* ctx, const byte block[64]);

// ---- SHA-256. Holds its own copy of the round constants: construct it.
struct sha256_ctx {
  byte m_buffer[64];
  uint32 m_fill;     // bytes waiting in the buffer, 0 to 63
  uint32 m_bits[2];  // message length in bits, low word first
  uint32 m_state[8];
  std::vector<uint32> m_k;
  const uint32* m_kp;  // null when the constants could not be copied
  evp_digest m_evp;    // the message, when libcrypto digests it

  sha256_ctx();
  ~sha256_ctx();
  sha256_ctx(const sha256_ctx&) = delete;
  sha256_ctx& operator=(const sha256_ctx&) = delete;
  void reset();
};

void sha256_init(sha256_ctx* ctx);
bool sha256_update(sha256_ctx* ctx, const void* data, int32 len);
bool sha256_final(sha256_ctx* ctx, byte digest[32]);
void sha256_transform(sha256_ctx* ctx, const byte block[64]);

// ---- One-shot digests; false (digest untouched) for null or empty input.
bool md5_buffer(const void* data, uint32 len, byte digest[16]);
bool sha1_buffer(const void* data, int32 len, byte digest[20]);
bool sha256_buffer(const void* data, int32 len, byte digest[32]);

// ---- CRC-32 (the value is kept in its final, complemented form).
struct crc32_ctx {
  std::vector<uint32> m_table;
  const uint32* m_tablep = nullptr;
  uint32 m_value = 0;
  std::string m_text;  // "0x" and eight hex digits of the last result

  void reset();
};

bool crc32_table(crc32_ctx* ctx);
bool crc32_update(crc32_ctx* ctx, const void* data, int32 len);
uint32 crc32_result(crc32_ctx* ctx);
uint32 crc32_buffer(const void* data, int32 len);
uint32 crc32_combine(uint32 crc1, uint32 crc2, long64 len2);
uint32 crc32_matrix_apply(const uint32* matrix, uint32 vec);
void crc32_matrix_square(uint32* square, const uint32* matrix);

// ---- Adler-32 (sum B in the high half, sum A in the low half).
struct adler32_ctx {
  uint32 m_value = 0;
  std::string m_text;

  void reset();
};

bool adler32_init(adler32_ctx* ctx);
bool adler32_update(adler32_ctx* ctx, const void* data, int32 len);
uint32 adler32_result(adler32_ctx* ctx);
uint32 adler32_buffer(const void* data, ulong64 len);
uint32 adler32_combine(uint32 adler1, uint32 adler2, long64 len2);

// ---- Other operations.
uint32 hash32_bytes(const void* data, uint32 len);
uint32 rotate_left32(uint32 value, int count);

// ---- Whole-file hashers. True only when every byte of the file (its size
// at open) was read and digested; an empty file gives false. With progress
// set, a console status line shows the percentage done.
bool md5_file_w(const std::wstring& path, byte digest[16], bool progress);
bool sha1_file_w(const std::wstring& path, byte digest[20], bool progress);
bool crc32_file_w(const std::wstring& path, uint32* result, bool progress);    // result 0 first
bool adler32_file_w(const std::wstring& path, uint32* result, bool progress);  // result set on success
bool md5_file(const std::string& path, byte digest[16], bool progress);
bool sha1_file(const std::string& path, byte digest[20], bool progress);
bool crc32_file(const char* path, uint32* result, bool progress);
bool adler32_file(const char* path, uint32* result);
bool sha256_file(const char* path, byte digest[32]);

// "[" UTC now " UTC] : " the text's last path component and a blank.
void write_time_stamp_line(std::ostream& out, const char* text);
