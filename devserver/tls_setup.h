#pragma once
#include <filesystem>
#include <string>

namespace tvx::dev {

struct TlsFiles {
  std::filesystem::path ca_cert;      // DIR/ca.pem (public)
  std::filesystem::path server_cert;  // DIR/server.pem (server certificate + CA)
  std::filesystem::path server_key;   // DIR/server-key.pem (0600)
};

// Creates (once) a private authority and a server certificate for 127.0.0.1 and localhost
// signed by it; later starts reuse them. Answers false with a message on failure.
bool ensure_tls_files(const std::filesystem::path& dir, TlsFiles* out, std::string* error);

// A fresh self-signed certificate for 127.0.0.1 and localhost (as a server's own keystore
// holds), in PEM with its private key; false when it cannot be made.
bool make_self_signed(std::string* cert_pem, std::string* key_pem);

}  // namespace tvx::dev
