// The libcrypto side of the digest contexts. Each algorithm is fetched from
// the default library context once per process and kept; every message then
// only (re)initialises its own EVP_MD_CTX, which is cheap.
#include "util/digests_evp.h"

#include <openssl/evp.h>

namespace {

// The fetched algorithm, or null when libcrypto has none by that name.
const EVP_MD* fetched(evp_digest::algorithm alg) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  switch (alg) {
    case evp_digest::MD5:
      return md5;
    case evp_digest::SHA1:
      return sha1;
    case evp_digest::SHA256:
      return sha256;
  }
  return nullptr;
}

}  // namespace

evp_digest::~evp_digest() { release(); }

void evp_digest::release() {
  EVP_MD_CTX_free(m_ctx);
  m_ctx = nullptr;
}

bool evp_digest::start(algorithm alg) {
  const EVP_MD* md = fetched(alg);
  if (md && !m_ctx) m_ctx = EVP_MD_CTX_new();
  if (md && m_ctx && EVP_DigestInit_ex2(m_ctx, md, nullptr) == 1) return true;
  release();
  return false;
}

bool evp_digest::update(const void* data, size_t n) { return m_ctx && EVP_DigestUpdate(m_ctx, data, n) == 1; }

bool evp_digest::finish(byte* digest) {
  unsigned int len = 0;
  return m_ctx && digest && EVP_DigestFinal_ex(m_ctx, digest, &len) == 1;
}
