/*
 * Has a TLS context trust OpenSSL's default certificate locations; true on success.
 */
#include "net/system_trust.h"

#include <openssl/ssl.h>

namespace tvx {

bool trust_system_authorities(SSL_CTX* ctx) { return SSL_CTX_set_default_verify_paths(ctx) == 1; }

}  // namespace tvx
