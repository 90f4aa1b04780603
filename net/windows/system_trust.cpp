#include "net/system_trust.h"

#include <windows.h>
#include <wincrypt.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tvx {

bool trust_system_authorities(SSL_CTX* ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
  if (!root) return false;
  int added = 0;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(root, nullptr); c;
       c = CertEnumCertificatesInStore(root, c)) {
    const unsigned char* der = c->pbCertEncoded;
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
    if (!cert) continue;
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  CertCloseStore(root, 0);
  return added > 0;
}

}  // namespace tvx
