/*
 * Runs blocking HTTP calls over libcurl on behalf of many threads. send() borrows a curl handle
 * from a pool, sets its options from the request, and points curl's callbacks at a Transfer on its
 * own stack. While curl_easy_perform runs, the header callback records the status that the body
 * callback needs to choose between streaming and collecting. A callback that stops the transfer
 * leaves a flag, which send() later turns into the error. Connections, TLS sessions and DNS
 * results sit in one share handle guarded by Impl's mutexes. The handles must be released before
 * that share.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/app_identity.h"
#include "core/config.h"
#include "net/system_proxy.h"

namespace tvx {
namespace {

std::once_flag curl_global;

// State of one call, reached by the callbacks through curl's user pointer. It points at the
// request and result of send(), so it is valid only while that call runs.
struct Transfer {
  const HttpRequest* request;
  HttpResult* result;
  bool too_large = false;
  bool aborted = false;
  bool stalled = false;
  // Progress of the stall bound: the byte count last seen and when it last moved.
  curl_off_t seen = -1;
  // The starting count of -1 differs from any real count, so the first progress callback always
  // restarts this clock, even at 0 bytes.
  std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
  bool reserved = false;
  uint64_t streamed = 0;
  long status = 0;  // of the response being received

  // Relies on on_header having parsed the status line first. A redirect or error body therefore
  // never reaches the sink.
  bool streaming() const { return request->body_sink && status >= 200 && status <= 299; }
};

// Returning fewer bytes than were offered makes curl fail the transfer with a general write error;
// the flag set beforehand tells send() the real reason.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->streaming()) {
    // Counted before the chunk is handed over, so the sink never sees more than max_body. With a
    // bound of 100 and 60 already streamed, a chunk of 50 makes 110 and is refused whole.
    t->streamed += n;
    if (t->streamed > t->request->max_body) {
      t->too_large = true;
      return 0;
    }
    if (t->request->body_sink(std::string_view(data, n))) return n;
    t->aborted = true;
    return 0;
  }
  auto& body = t->result->body;
  if (t->request->body_sink) {
    // An error page while streaming: keep its start for the message, drop the rest.
    size_t room = body.size() < kMaxCollectedError ? kMaxCollectedError - body.size() : 0;
    // The full n is reported even when less is kept, as a smaller number would end the transfer.
    // With 65530 bytes held, a chunk of 100 adds 6 and the rest is dropped.
    body.append(data, std::min(n, room));
    return n;
  }
  if (body.size() + n > t->request->max_body) {
    t->too_large = true;
    return 0;
  }
  if (!t->reserved) {
    // Reserve once from the announced length so large downloads are never regrown.
    t->reserved = true;
    // The announced length is only a hint from the server: one above max_body reserves nothing,
    // and max_reserve caps the others. The size check above still counts the real bytes.
    if (t->result->content_length && *t->result->content_length <= t->request->max_body)
      body.reserve(std::min(*t->result->content_length, t->request->max_reserve));
  }
  body.append(data, n);
  return n;
}

// Header names compare without regard to case (no copy per header line).
bool same_name(std::string_view name, std::string_view lower) {
  // Only the first argument is folded, so the second must already be in lower case; a keep_headers
  // entry with a capital letter would never match. The cast matters because tolower is undefined
  // for negative char values.
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
  return true;
}

// curl calls this once per complete header line, including the status line and the blank line that
// ends the headers.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  auto colon = line.find(':');
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (after a redirect or 100-continue)
    // Facts of an earlier response must not be taken for the final one's. set_cookies is left
    // alone on purpose of the whole call: cookies set by a redirect still count.
    t->result->content_length.reset();
    t->result->content_type.clear();
    t->result->location.clear();
    t->result->headers.clear();
    t->status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      long code = 0;
      // A character that is not a digit makes the sum negative, and further digits cannot bring it
      // back: "2x0" goes 2, -1000, -10000 and ends as status 0. "200" goes 2, 20, 200.
      for (char c : line.substr(space + 1, 3)) code = c >= '0' && c <= '9' ? code * 10 + (c - '0') : -1000;
      t->status = code > 0 ? code : 0;
    }
  } else if (line == "\r\n" || line == "\n") {  // end of this response's headers
    // Runs at the blank line, when length and type are known but no body has been passed on.
    // Interim and redirect responses fail the status test, so the caller is not asked about them.
    if (t->request->on_response && t->status >= 200 && t->status <= 299 &&
        !t->request->on_response(t->status, t->result->content_length, t->result->content_type)) {
      t->aborted = true;
      return 0;
    }
  } else if (colon != std::string_view::npos) {
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    if (t->request->on_header) t->request->on_header(name, value);
    if (same_name(name, "content-length")) {
      // stoull throws on text that is no number or does not fit. The exception must not travel
      // through curl's C code, and the length then counts as not announced.
      try {
        t->result->content_length = std::stoull(std::string(value));
      } catch (...) {
        t->result->content_length.reset();
      }
    } else if (same_name(name, "content-type")) {
      t->result->content_type = std::string(value);
    } else if (same_name(name, "location")) {
      t->result->location = std::string(value);
    } else if (same_name(name, "set-cookie")) {
      auto& jar = t->result->set_cookies;
      if (jar.size() < kMaxSetCookies && value.size() <= kMaxSetCookieSize) jar.emplace_back(value);
    }
    // Separate from the chain above, so a header handled there, such as content-type, can be kept
    // as well. Repeated headers give repeated entries, and an overlong value is left out whole
    // rather than cut.
    for (const auto& wanted : t->request->keep_headers) {
      auto& kept = t->result->headers;
      if (same_name(name, wanted) && kept.size() < kMaxSetCookies && value.size() <= kMaxSetCookieSize)
        kept.emplace_back(wanted, std::string(value));
    }
  }
  return n;
}

// The transport's own low-speed bound averages over several seconds, so a burst before the
// silence delays it; this one counts from the last byte. The callback runs about once a second
// even while nothing arrives.
bool stalled(Transfer& t, curl_off_t received) {
  if (t.request->stall_timeout.count() <= 0) return false;
  auto now = std::chrono::steady_clock::now();
  // Any change counts as progress, including a smaller number. With a bound of 30 s and the last
  // change seen at second 12, the first callback at or after second 42 fails the call.
  if (received != t.seen) {
    t.seen = received;
    t.moved = now;
    return false;
  }
  return now - t.moved >= t.request->stall_timeout;
}

int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Tested before the early return for zero bytes, so a server that never starts to answer is
  // caught too. A non-zero return makes curl stop the transfer.
  if (stalled(*t, now)) {
    t->stalled = true;
    return 1;
  }
  if (!t->request->on_progress || now <= 0) return 0;
  if (!t->request->on_progress(static_cast<uint64_t>(now), t->result->content_length)) {
    t->aborted = true;
    return 1;
  }
  return 0;
}

// Used only when no Transfer flag explains the failure. Codes without a case, such as too many
// redirects, become Other.
HttpResult::Error classify(CURLcode code) {
  switch (code) {
    case CURLE_OK: return HttpResult::Error::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return HttpResult::Error::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpResult::Error::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return HttpResult::Error::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: return HttpResult::Error::CutOff;
    default: return HttpResult::Error::Other;
  }
}

}  // namespace

#ifdef _WIN32
constexpr bool kReadsTlsAhead = true;
// A TLS record carries at most 16 KiB of data, so one receive can take in roughly fifteen full
// records.
constexpr size_t kReadAheadBytes = 256 * 1024;
#else
constexpr bool kReadsTlsAhead = false;
#endif

// Its address is given to curl as user data for locking and TLS setup, so it must stay in place
// for the client's lifetime; the unique_ptr keeps it there even though several threads use it.
struct HttpClient::Impl {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own enum, so work on the DNS cache
  // does not wait for the TLS session cache.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::string extra_ca_pem;  // loaded once; added to every new TLS context
  bool configured = true;
  std::optional<ProxySetting> proxy;
  // Finished handles, reset and handed to the next call: creating one per call costs more
  // than a whole request on a kept-alive connection.
  std::mutex idle_mutex;
  std::vector<CURL*> idle;

  CURL* take() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURL* curl = idle.back();
        idle.pop_back();
        // Until this reset an idle handle still holds pointers into the finished call's stack, and
        // perhaps switched-off certificate checks. The reset restores curl's defaults, which is
        // why send() sets every option anew.
        curl_easy_reset(curl);
        return curl;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* curl) {
    std::lock_guard lock(idle_mutex);
    // Bounds the idle handles, not the concurrent calls: nine calls at once each get a handle, and
    // the ninth to finish has its handle destroyed if the other eight are still idle.
    if (idle.size() < 8) return idle.push_back(curl);
    curl_easy_cleanup(curl);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data].unlock();
  }

  // Each new TLS context: reading ahead where the build's curl allows it, and the configured
  // authority (when `user` is given) in its store, next to the system's defaults.
  static CURLcode prepare_tls(CURL*, void* ssl_ctx, void* user) {
    auto* context = static_cast<SSL_CTX*>(ssl_ctx);
#ifdef _WIN32
    // Many records per receive: under Wine a receive costs a wineserver round trip, and record
    // by record a large download ran at a ninth of the Linux build's speed. Only the Windows
    // build's own curl (scripts/windows-deps) sees bytes read ahead as pending; Debian's would
    // wait on the socket while the last records sit in OpenSSL's buffer.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, kReadAheadBytes);
#endif
    // Null means that only the read-ahead settings above were wanted.
    if (!user) return CURLE_OK;
    auto* self = static_cast<Impl*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    // The BIO reads the string in place without copying. That works across threads because
    // extra_ca_pem is not changed after the constructor.
    BIO* bio = BIO_new_mem_buf(self->extra_ca_pem.data(), static_cast<int>(self->extra_ca_pem.size()));
    if (!bio) return CURLE_SSL_CERTPROBLEM;
    // The file may hold several certificates. The store takes its own reference to each one, so
    // ours is freed here.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    BIO_free(bio);
    return CURLE_OK;
  }
};

namespace {
// The first certificate of a PEM text, or null (the caller frees it).
X509* read_certificate(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}
}  // namespace

// Hashes the DER form of the public key alone, so a renewed certificate with the same key keeps
// its pin.
std::string public_key_pin(std::string_view certificate_pem) {
  X509* cert = read_certificate(certificate_pem);
  if (!cert) return "";
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
  X509_free(cert);
  if (n <= 0) return "";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(n), digest);
  OPENSSL_free(der);
  // The 32 digest bytes become 44 Base64 characters plus a terminating zero, 45 in all.
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "sha256//" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(len));
}

// Hashes the whole certificate, so unlike the pin it changes with every renewal. Bytes 0x3F and
// 0x07 come out as "3F:07", and a full digest as 95 characters.
std::string certificate_fingerprint(std::string_view certificate_pem) {
  X509* cert = read_certificate(certificate_pem);
  if (!cert) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), digest, &n);
  X509_free(cert);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

HttpClient::HttpClient(const Config& config) : impl_(std::make_unique<Impl>()) {
  // curl's global setup must come before any other curl call and run once, however many clients
  // are constructed.
  std::call_once(curl_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->share = curl_share_init();
  if (impl_->share) {
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  // The system's proxy settings, where the environment names none (curl reads that itself).
  bool env_proxy = false;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
    if (const char* v = std::getenv(name); v && *v) env_proxy = true;
  // An environment variable that is set but empty counts as absent. The setting is read once here
  // and used for all calls of this client.
  if (!env_proxy) impl_->proxy = system_proxy();
  if (!config.ca_file.empty()) {
    std::ifstream in(config.ca_file, std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    impl_->extra_ca_pem = pem.str();
  }
}

HttpClient::~HttpClient() {
  // The order matters: curl refuses to free a share while handles are still attached to it. No
  // send() may be running by now.
  for (CURL* curl : impl_->idle) curl_easy_cleanup(curl);
  if (impl_->share) curl_share_cleanup(impl_->share);
}

HttpClient& HttpClient::shared(const Config& config) {
  // Later calls get the same client and their config is ignored.
  static HttpClient client(config);
  return client;
}

HttpResult HttpClient::send(const HttpRequest& request) {
  HttpResult result;
  CURL* curl = impl_->take();
  if (!curl) {
    result.error = HttpResult::Error::Other;
    result.error_text = "cannot create an HTTP request";
    return result;
  }
  Transfer transfer{&request, &result};
  if (impl_->share) curl_easy_setopt(curl, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, app::kUserAgent);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Stricter than the line above: the first URL may be plain http, but a redirect is followed only
  // to https.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  if (request.receive_buffer > 0) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, request.receive_buffer);
  if (request.want_certificate) {
    // curl gathers certificate details during the handshake, so a reused connection would have
    // none to report.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (request.on_progress || request.stall_timeout.count() > 0) {  // runs often: only when asked
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
#ifdef _WIN32
  // The authorities Windows trusts (its certificate stores), as on Linux the system's folder.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  if (impl_->proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY, impl_->proxy->proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, impl_->proxy->no_proxy.c_str());
  }
  std::string pin;
  if (!request.trusted_certificate_pem.empty()) {
    curl_blob blob{const_cast<char*>(request.trusted_certificate_pem.data()), request.trusted_certificate_pem.size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    pin = public_key_pin(request.trusted_certificate_pem);
    curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.empty() ? "sha256//none" : pin.c_str());
  }
  // The configured authority goes into every context, unless this request trusts one alone.
  const bool adds_authority = request.trusted_certificate_pem.empty() && !impl_->extra_ca_pem.empty();
  if (adds_authority || kReadsTlsAhead) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Impl::prepare_tls);
    // The null case arises on Windows, where the callback is installed for read-ahead even if
    // there is no authority to add.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, adds_authority ? impl_.get() : nullptr);
  }
  if (request.certificate_only) {
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    // Together with the next line this keeps the unverified connection apart: it neither takes one
    // from the cache nor leaves one there for a later call.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
  }
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // curl keeps this pointer without copying, so the request's body must stay unchanged until the
    // call ends. The explicit size below lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for uploads
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &result.new_connections);
  if ((request.want_certificate || request.certificate_only) && code == CURLE_OK) {
    curl_certinfo* chain = nullptr;
    // The first certificate of the chain is the server's own; its "Cert:" field holds the PEM.
    if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &chain) == CURLE_OK && chain &&
        chain->num_of_certs > 0) {
      for (curl_slist* f = chain->certinfo[0]; f; f = f->next) {
        std::string_view field(f->data);
        // The five characters of "Cert:" are cut off, leaving the PEM text.
        if (field.rfind("Cert:", 0) == 0) result.server_certificate_pem = field.substr(5);
      }
    }
  }
  // The flags come before curl's code, which reports a stop by a callback only in general terms.
  // The result is not cleared on failure and may hold a partial body, so callers must check ok()
  // first.
  if (transfer.too_large) {
    result.error = HttpResult::Error::TooLarge;
    result.error_text = "the answer is too large";
  } else if (transfer.stalled) {
    result.error = HttpResult::Error::Timeout;
    result.error_text = "nothing received for " + std::to_string(request.stall_timeout.count()) + " s";
  } else if (transfer.aborted) {
    result.error = HttpResult::Error::Aborted;
    result.error_text = "cancelled";
  } else if (code != CURLE_OK) {
    result.error = classify(code);
    result.error_text = curl_easy_strerror(code);
  }
  curl_slist_free_all(headers);
  impl_->give_back(curl);
  return result;
}

}  // namespace tvx
