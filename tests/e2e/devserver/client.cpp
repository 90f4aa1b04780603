/*
 * Sends HTTPS requests to the test server through libcurl and gathers each answer into a Reply.
 * Signup and call build on post, which goes through raw_post to http, while get reaches http
 * directly. Each request has its own curl handle, so no connection or cookie carries over; call
 * instead puts the session into the JSON body.
 */
#include "tests/e2e/devserver/client.h"

#include <curl/curl.h>

#include <stdexcept>

namespace tvx::test {
namespace {

// libcurl may deliver one body in several pieces, so each is appended; returning any count other
// than s * n would abort the transfer.
size_t on_body(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

// Runs once per header line. The blank end line has no colon and is skipped; "Content-Length:
// 42\r\n" becomes key "content-length" and value "42".
size_t on_header(char* p, size_t s, size_t n, void* ud) {
  std::string line(p, s * n);
  auto* r = static_cast<Reply*>(ud);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string key = line.substr(0, colon);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    if (key == "location") r->location = value;
    if (key == "content-type") r->content_type = value;
    if (key == "content-length") r->content_length = std::stoll(value);
  }
  return s * n;
}

}  // namespace

Reply http(const std::string& method, const std::string& url, const std::string& ca_file,
           const std::string& body, const std::vector<std::string>& headers) {
  CURL* c = curl_easy_init();
  if (!c) throw std::runtime_error("curl_easy_init");
  Reply r;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so body must outlive the perform call; the explicit
    // size lets bodies contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  // Thrown only after the list and handle are freed. An HTTP error such as 404 still counts as
  // CURLE_OK and is returned in status.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
  return r;
}

std::string hwid_of(char c) { return std::string(64, c); }

json Api::post(const std::string& path, json body) const {
  Reply r = raw_post(path, body.dump());
  json j = r.js();
  if (j.is_discarded()) throw std::runtime_error("not JSON from " + path + ": " + r.body);
  // Needs an object or null at the top level, since nlohmann throws when an array or string is
  // indexed by key.
  j["_status"] = r.status;
  return j;
}

Reply Api::raw_post(const std::string& path, const std::string& body) const {
  return http("POST", url("/api" + path), ca(), body);
}

Reply Api::get(const std::string& path_or_url) const {
  // A full https URL, such as a Location value, is used as is; "/health" gets the server origin in
  // front, without the /api that raw_post adds.
  std::string u = path_or_url.rfind("https://", 0) == 0 ? path_or_url : url(path_or_url);
  return http("GET", u, ca());
}

json Api::signup(const std::string& username, char machine) const {
  json r = post("/tvx/register", {{"username", username},
                                  {"email", username + "@example.com"},
                                  {"password", "password-" + username},
                                  {"hwid", hwid_of(machine)}});
  if (r.value("success", false) != true) throw std::runtime_error("signup failed: " + r.dump());
  return {{"session", r["session"]}, {"hwid", hwid_of(machine)}, {"account", r["account"]}};
}

json Api::call(const json& who, const std::string& path, json body) const {
  // body is a by-value copy, so the caller's object stays unchanged; any session or hwid already
  // in it is overwritten.
  body["session"] = who["session"];
  body["hwid"] = who["hwid"];
  return post(path, body);
}

}  // namespace tvx::test
