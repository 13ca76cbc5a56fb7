// One message digest in progress inside libcrypto (its EVP interface), for
// the MD5, SHA-1 and SHA-256 contexts. A digest is inactive when libcrypto
// cannot provide the algorithm (no memory, or a restricted configuration
// such as a FIPS-only provider, which offers no MD5); the contexts then use
// their own compression functions for the whole message.
#pragma once

#include <cstddef>

#include "util/jx_types.h"

struct evp_md_ctx_st;  // libcrypto's EVP_MD_CTX

class evp_digest {
 public:
  enum algorithm { MD5, SHA1, SHA256 };

  evp_digest() = default;
  ~evp_digest();
  // One owner per libcrypto context: not copied.
  evp_digest(const evp_digest&) = delete;
  evp_digest& operator=(const evp_digest&) = delete;

  // Begins a new message, reusing the libcrypto context when there is one.
  // False, and inactive, when libcrypto cannot provide the algorithm.
  bool start(algorithm alg);
  bool active() const { return m_ctx != nullptr; }
  // Frees the libcrypto context; the digest is inactive until start.
  void release();
  // Adds n bytes (any count, 0 included). False when inactive or refused.
  bool update(const void* data, size_t n);
  // Writes the digest (16, 20 or 32 bytes for the algorithm started). The
  // message is over; a new one needs start. False when inactive or refused.
  bool finish(byte* digest);

 private:
  evp_md_ctx_st* m_ctx = nullptr;
};
