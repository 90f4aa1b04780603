/*
 * Generates P-256 keys and X.509 certificates with OpenSSL and hands them on as PEM, either in
 * memory or as files in a directory. Both entry points build on the same key and certificate
 * builders: one makes a lone self-signed server certificate, the other a local authority plus a
 * server certificate signed by it. OpenSSL objects are held in owning pointers, so an early return
 * releases them. The file-based path makes everything in memory before it writes anything.
 */
#include "devserver/tls_setup.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "devserver/util.h"

namespace tvx::dev {
namespace fs = std::filesystem;
namespace {

// One stateless deleter with an overload per OpenSSL type, so a single Ptr alias picks the
// matching free function at compile time.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Free>;

Ptr<EVP_PKEY> new_key() { return Ptr<EVP_PKEY>(EVP_EC_gen("P-256")); }

// The issuer goes into the context because "keyid:always" copies the key identifier from that
// certificate; "hash" is computed from the subject's own public key, which must already be set.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is still owned here and is freed whether or not
  // adding it worked.
  X509_EXTENSION_free(ext);
  return ok;
}

// Pass issuer and issuer_key together, or both null for a self-signed result. Returns null if an
// extension or the signature fails.
Ptr<X509> make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
                    long days, bool ca) {
  Ptr<X509> cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof serial_bytes);
  // Clearing the top bit keeps the random serial a positive 127-bit number at most.
  serial_bytes[0] &= 0x7f;
  Ptr<BIGNUM> bn(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
  // Starting an hour in the past lets a peer whose clock runs slightly behind accept a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("torvex-devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // This must come before the authority identifier: when self-signed, signer is this same
  // certificate and its subject identifier is what gets copied.
  bool ok = add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    // pathlen:0 lets the authority sign end certificates but no further authorities.
    ok = ok && add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    ok = ok && add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    ok = ok && add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    ok = ok && add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field set above.
  if (!ok || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
    return nullptr;
  return cert;
}

std::string pem_of(X509* cert) {
  Ptr<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the bytes are copied out before bio is
  // destroyed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string pem_of(EVP_PKEY* key) {
  Ptr<BIO> bio(BIO_new(BIO_s_mem()));
  // A null cipher writes the private key unencrypted, so whoever stores the text must restrict
  // access to it.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

bool make_self_signed(std::string* cert_pem, std::string* key_pem) {
  auto key = new_key();
  if (!key) return false;
  auto cert = make_cert(key.get(), "127.0.0.1", nullptr, nullptr, 365, false);
  if (!cert) return false;
  *cert_pem = pem_of(cert.get());
  *key_pem = pem_of(key.get());
  return true;
}

bool ensure_tls_files(const fs::path& dir, TlsFiles* out, std::string* error) {
  out->ca_cert = dir / "ca.pem";
  out->server_cert = dir / "server.pem";
  out->server_key = dir / "server-key.pem";
  fs::path ca_key = dir / "ca-key.pem";
  // The authority's key is not needed for reuse. If one of these three files is gone, all four are
  // made anew, including a different authority.
  if (fs::exists(out->ca_cert) && fs::exists(out->server_cert) && fs::exists(out->server_key))
    return true;
  auto ck = new_key();
  auto sk = new_key();
  if (!ck || !sk) {
    *error = "cannot generate keys";
    return false;
  }
  auto ca = make_cert(ck.get(), "torvex-devserver local authority", nullptr, nullptr, 3650, true);
  if (!ca) {
    *error = "cannot create the authority certificate";
    return false;
  }
  auto srv = make_cert(sk.get(), "127.0.0.1", ca.get(), ck.get(), 825, false);
  if (!srv) {
    *error = "cannot create the server certificate";
    return false;
  }
  if (!write_file_atomic(ca_key, pem_of(ck.get()), true) ||
      !write_file_atomic(out->server_key, pem_of(sk.get()), true) ||
      !write_file_atomic(out->server_cert, pem_of(srv.get()) + pem_of(ca.get())) ||
      !write_file_atomic(out->ca_cert, pem_of(ca.get()))) {
    *error = "cannot write the certificate files in " + dir.string();
    return false;
  }
  return true;
}

}  // namespace tvx::dev
