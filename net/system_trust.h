#pragma once
// The operating system's trusted certificate authorities for an OpenSSL context: the system's
// certificate folder on Linux, the user's and the machine's "Root" stores on Windows (what
// Windows itself trusts, company authorities included).
typedef struct ssl_ctx_st SSL_CTX;

namespace tvx {

// Adds them to the context's verification store; false when none could be read.
bool trust_system_authorities(SSL_CTX* ctx);

}  // namespace tvx
