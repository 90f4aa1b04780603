/*
 * Answers the web view's requests for the application's two URI schemes. Page requests are filled
 * from the embedded table and carry the Content-Security-Policy, asset requests are read from the
 * application data folder and carry a cross-origin permission, and both end in respond(). The
 * handlers receive the Impl as a raw pointer, so it must outlive their use. They read s.csp per
 * request, so it may be set after registration but before the first page loads.
 */
#include <libsoup/soup.h>

#include <string>
#include <utility>
#include <vector>

#include "host/core/host_context.h"
#include "host/shell/asset_scope.h"
#include "host/shell/embedded_pages.h"
#include "host/shell/gtk_shell_impl.h"

namespace tvx::gtk_detail {
namespace {

using Headers = std::vector<std::pair<const char*, std::string>>;

const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    default: return "Not Found";
  }
}

// The body moves into a heap string that the GBytes owns and frees with its last reference. The
// unrefs at the end drop only the local references, so the data stays valid while WebKit still
// reads the stream.
void respond(WebKitURISchemeRequest* request, int status, const std::string& mime,
             std::string body, const Headers& headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_for(status));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

const char* request_path(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path becomes "/", which load_page maps to the start page; as an asset path
  // it names no file.
  return path && *path ? path : "/";
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  const Headers headers = {{"Content-Security-Policy", s->csp}};
  if (auto page = load_page(request_path(request)))
    respond(request, 200, page->mime, std::move(page->body), headers);
  else
    respond(request, 404, "text/plain; charset=utf-8", "not found", headers);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  // The pages fetch sounds for Web Audio too, which is a cross-origin read.
  const Headers headers = {{"Access-Control-Allow-Origin", gtk_shell::kAppOrigin}};
  // Starts out as status 404, so without an application data folder the answer is "not found" and
  // no file is opened.
  AssetRead read;
  if (!s->host.app_data.empty()) read = read_asset_file(s->host.app_data, request_path(request));
  if (read.status == 200)
    respond(request, 200, read.mime, std::move(read.body), headers);
  else
    respond(request, read.status, "text/plain; charset=utf-8",
            read.status == 403 ? "forbidden" : "not found", headers);
}

}  // namespace

void register_schemes(GtkShell::Impl& s) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  for (const char* scheme : {gtk_shell::kAppScheme, gtk_shell::kAssetScheme}) {
    // Secure: the pages need a secure context (clipboard, media, storage).
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    // Works together with the Access-Control-Allow-Origin header from serve_asset: the scheme has
    // to take part in CORS before a page can fetch from the other scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(s.context, gtk_shell::kAppScheme, serve_page, &s,
                                         nullptr);
  webkit_web_context_register_uri_scheme(s.context, gtk_shell::kAssetScheme, serve_asset, &s,
                                         nullptr);
}

}  // namespace tvx::gtk_detail
