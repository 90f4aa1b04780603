// The environment, controller, web view, settings, event arguments and responses of the
// double, as the SDK's reference describes them.
#include "fake_runtime.h"

namespace fakewv {
namespace {

// Record keys of the settings, indexed by Flag, so both lists must keep the same order: kZoom is 7
// and kFlagNames[7] is "IsZoomControlEnabled".
constexpr const char* kFlagNames[] = {"IsScriptEnabled",        "IsWebMessageEnabled",       "AreDefaultScriptDialogsEnabled",
                                      "IsStatusBarEnabled",     "AreDevToolsEnabled",        "AreDefaultContextMenusEnabled",
                                      "AreHostObjectsAllowed",  "IsZoomControlEnabled",      "IsBuiltInErrorPageEnabled",
                                      "AreBrowserAcceleratorKeysEnabled"};
// kFlags comes last and is thereby the number of flags, 10; it sizes Settings::flags and bounds
// the loop in new_settings. A new flag goes before it, with a name and a default at the same
// place.
enum Flag { kScript, kWebMessage, kDialogs, kStatusBar, kDevTools, kContextMenus, kHostObjects, kZoom, kErrorPage,
            kAccelerators, kFlags };

struct Settings : Base {
  using Base::Base;
  BOOL flags[kFlags] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};  // all on by default
  std::wstring user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/131.0.2903.40";
};

// One registration of an event. The entry owns a reference to the handler, given back by
// remove_handler or close_view.
struct Handler {
  INT64 token;
  IUnknown* handler;
};

// State of the web view behind the COM pointer. Its controller points to it and hands it out;
// closed is set by close_view and from then on makes view_open turn calls away.
struct View : Base {
  using Base::Base;
  Settings* settings = nullptr;
  // Keyed by the event name as TVX_FAKE_EVENT spells it; raise looks the handlers up under the
  // same text.
  std::map<std::string, std::vector<Handler>> handlers;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  std::wstring source = L"about:blank";
  // One counter for all events of the view. It starts at 1, so a token left at zero matches no
  // registration.
  INT64 next_token = 1;
  UINT64 next_navigation = 1;
  int next_script = 1;
  bool closed = false;
};

// The host's side of the web view: it owns the child window and the view. Its closed flag and the
// view's are set together, whether by Close or by the end of the browser process.
struct Controller : Base {
  using Base::Base;
  View* view = nullptr;
  HWND parent = nullptr;
  HWND child = nullptr;  // where the page would be drawn
  RECT bounds{};
  BOOL visible = TRUE;
  bool closed = false;
};

struct Environment : Base {
  using Base::Base;
  std::wstring user_data;
};

struct Request : Base {
  using Base::Base;
  std::wstring uri, method = L"GET";
};

// What the shell built for a request. It holds a reference to the content stream until its own
// last release; headers stay the raw text and are split only in read_response.
struct Response : Base {
  using Base::Base;
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason, headers;
};

// The shell's promise to answer later. complete is what remains to be done, and done guards
// against running it a second time.
struct Deferral : Base {
  using Base::Base;
  std::function<void()> complete;
  bool done = false;
};

// Arguments of one resource request. deferred counts the deferrals still open; finish reads the
// response and passes it on, and runs once, either straight after the handlers or when the last
// deferral completes.
struct ResourceArgs : Base {
  using Base::Base;
  Request* request = nullptr;
  Response* response = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  int deferred = 0;
  std::function<void()> finish;
};

// The handlers write cancel through put_Cancel, and navigate reads it after the event.
struct NavigationStartingArgs : Base {
  using Base::Base;
  std::wstring uri;
  BOOL user = FALSE, cancel = FALSE;
  UINT64 id = 0;
};

struct NavigationCompletedArgs : Base {
  using Base::Base;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
};

struct NewWindowArgs : Base {
  using Base::Base;
  std::wstring uri;
  BOOL handled = FALSE;
  ICoreWebView2* new_window = nullptr;
};

// as_string stays empty when the page posted something other than a string;
// TryGetWebMessageAsString then fails while the JSON form is still available.
struct MessageArgs : Base {
  using Base::Base;
  std::wstring source, as_json;
  std::optional<std::wstring> as_string;
};

// A closed controller stays here until a new one takes its place, so users must test closed as
// well as null.
Controller* g_controller = nullptr;  // the one web view of this process

// Creates an object with one reference and enters it in the list that live_objects reads. The
// object keeps the address of the vtable, not a copy, which is why the callers hold theirs in
// function statics.
template <typename T, typename Vtbl>
T* make(const Vtbl& v, const IID& iid, const char* kind) {
  auto* object = new T(&v, &iid, kind);
  track(object);
  return object;
}

// Gives the caller its own copy of the text, to be freed with CoTaskMemFree as for the runtime's
// string getters.
HRESULT out_text(LPWSTR* out, std::wstring_view text) {
  if (!out) return E_POINTER;
  *out = co_text(text);
  return S_OK;
}

// Names of the events in the order they were raised. The first push_back turns the missing entry
// into an array.
json& events() { return record()["events"]; }

// "*" stands for any run of characters, as in the filters of AddWebResourceRequestedFilter.
bool wildcard(std::wstring_view pattern, std::wstring_view text) {
  // An empty pattern matches empty text alone, so a filter without a trailing "*" must cover the
  // whole address.
  if (pattern.empty()) return text.empty();
  if (pattern[0] == L'*') {
    // Tries every length for the star, none included. For "a*c" and "abbc" the "a" is matched
    // first, then the star takes "", "b" and "bb" in turn until the "c" that is left matches.
    for (size_t i = 0; i <= text.size(); ++i)
      if (wildcard(pattern.substr(1), text.substr(i))) return true;
    return false;
  }
  return !text.empty() && pattern[0] == text[0] && wildcard(pattern.substr(1), text.substr(1));
}

// Shared by the add_ methods of all events. The handler arrives as IUnknown, since storing it
// needs no more than its reference count; raise casts it back to the type that belongs to the
// event.
HRESULT add_handler(const void* self, const char* event, IUnknown* handler, EventRegistrationToken* token) {
  if (!usable(self, event)) return E_UNEXPECTED;
  auto* v = self_of<View>(self);
  if (!handler || !token) return E_POINTER;
  add_ref(handler);  // held until removed or the web view closes
  // Tokens are unique across the view's events: the first registration gets 1, the next one 2,
  // whichever event it is for.
  token->value = v->next_token++;
  v->handlers[event].push_back({token->value, handler});
  record()["handlers"][event] = v->handlers[event].size();
  return S_OK;
}

// Releases the reference that add_handler took and puts the new count in the record. A token that
// is not in the list changes nothing and still answers S_OK.
HRESULT remove_handler(const void* self, const char* event, EventRegistrationToken token) {
  auto* v = self_of<View>(self);
  auto& list = v->handlers[event];
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->token == token.value) {
      release(it->handler);
      list.erase(it);
      // The erase has made the iterator invalid, so the loop must end here.
      break;
    }
  record()["handlers"][event] = list.size();
  return S_OK;
}

// Each handler of the event, as the SDK calls them: (sender, args) on the UI thread.
template <typename HandlerI, typename ArgsI>
void raise(View* v, const char* event, Base* args) {
  // Noted even when no handler is registered, so the record shows the browser's acts and not the
  // shell's reactions.
  events().push_back(event);
  std::vector<Handler> list = v->handlers[event];  // a handler may remove itself
  // Removing a handler or closing the view during the event releases the list's reference. This
  // extra one keeps each copied handler alive until all have been called.
  for (auto& h : list) add_ref(h.handler);
  for (auto& h : list) {
    auto* typed = reinterpret_cast<HandlerI*>(h.handler);
    HRESULT hr = typed->lpVtbl->Invoke(typed, as<ICoreWebView2>(v), as<ArgsI>(args));
    // A failing handler is noted and the remaining ones are still called.
    if (FAILED(hr)) record()["handler_failures"].push_back(event);
  }
  for (auto& h : list) release(h.handler);
}

// --- settings ---
Settings* new_settings() {
  // Up to the third version (a runtime of 1.0.864 or later answers it).
  static const ICoreWebView2Settings3Vtbl vt = [] {
    // The vtable starts with each method answering E_NOTIMPL, and the assignments below replace
    // the ones the double serves. It is built once and shared by all settings objects.
    auto v = vtable<ICoreWebView2Settings3Vtbl, ICoreWebView2Settings3>("ICoreWebView2Settings3");
// Defines the getter and setter of one flag. The lambdas become plain function pointers and so
// cannot capture anything; that is why the index is written into them by a macro. The setter
// changes the object and the record together.
#define TVX_FAKE_FLAG(index, Name)                                                 \
  v.get_##Name = [](ICoreWebView2Settings3* s, BOOL* out) -> HRESULT {             \
    if (!usable(s, "get_" #Name)) return E_UNEXPECTED;                             \
    if (!out) return E_POINTER;                                                    \
    *out = self_of<Settings>(s)->flags[index];                                     \
    return S_OK;                                                                   \
  };                                                                               \
  v.put_##Name = [](ICoreWebView2Settings3* s, BOOL value) -> HRESULT {            \
    if (!usable(s, "put_" #Name)) return E_UNEXPECTED;                             \
    self_of<Settings>(s)->flags[index] = value;                                    \
    record()["settings"][kFlagNames[index]] = value != FALSE;                      \
    return S_OK;                                                                   \
  };
    // In each line the index and the name must mean the same flag, as the getter is found by name
    // but reads the value by index.
    TVX_FAKE_FLAG(kScript, IsScriptEnabled)
    TVX_FAKE_FLAG(kWebMessage, IsWebMessageEnabled)
    TVX_FAKE_FLAG(kDialogs, AreDefaultScriptDialogsEnabled)
    TVX_FAKE_FLAG(kStatusBar, IsStatusBarEnabled)
    TVX_FAKE_FLAG(kDevTools, AreDevToolsEnabled)
    TVX_FAKE_FLAG(kContextMenus, AreDefaultContextMenusEnabled)
    TVX_FAKE_FLAG(kHostObjects, AreHostObjectsAllowed)
    TVX_FAKE_FLAG(kZoom, IsZoomControlEnabled)
    TVX_FAKE_FLAG(kErrorPage, IsBuiltInErrorPageEnabled)
    TVX_FAKE_FLAG(kAccelerators, AreBrowserAcceleratorKeysEnabled)
#undef TVX_FAKE_FLAG
    v.get_UserAgent = [](ICoreWebView2Settings3* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_UserAgent")) return E_UNEXPECTED;
      return out_text(out, self_of<Settings>(s)->user_agent);
    };
    v.put_UserAgent = [](ICoreWebView2Settings3* s, LPCWSTR agent) -> HRESULT {
      if (!usable(s, "put_UserAgent")) return E_UNEXPECTED;
      if (!agent) return E_INVALIDARG;
      // Copied, because the caller's string need not outlive the call.
      self_of<Settings>(s)->user_agent = agent;
      record()["user_agent"] = narrow(agent);
      return S_OK;
    };
    return v;
  }();
  auto* s = make<Settings>(vt, IID_ICoreWebView2Settings, "settings");
  // With a count of 0 the shell's references are the only ones counted, and an object the shell
  // has let go of does not appear among the live ones at the end.
  s->refs = 0;  // the web view's own; handed out by get_Settings
  // Later versions of a COM interface add methods after the earlier ones, so the vtable of the
  // third version also serves a caller that asked for the first or the second.
  s->also = {&IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3};
  // Puts the defaults in the record, so the test can tell a flag the shell left on from one it
  // switched off.
  for (int i = 0; i < kFlags; ++i) record()["settings"][kFlagNames[i]] = true;
  return s;
}

// --- requests, responses, deferrals ---
Request* new_request(std::wstring uri) {
  static const ICoreWebView2WebResourceRequestVtbl vt = [] {
    auto v = vtable<ICoreWebView2WebResourceRequestVtbl, ICoreWebView2WebResourceRequest>(
        "ICoreWebView2WebResourceRequest");
    v.get_Uri = [](ICoreWebView2WebResourceRequest* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_Uri")) return E_UNEXPECTED;
      return out_text(out, self_of<Request>(s)->uri);
    };
    v.get_Method = [](ICoreWebView2WebResourceRequest* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_Method")) return E_UNEXPECTED;
      return out_text(out, self_of<Request>(s)->method);
    };
    v.get_Content = [](ICoreWebView2WebResourceRequest* s, IStream** out) -> HRESULT {
      if (!usable(s, "get_Content")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = nullptr;  // a GET has no body
      return S_OK;
    };
    return v;
  }();
  auto* r = make<Request>(vt, IID_ICoreWebView2WebResourceRequest, "request");
  // get_Request adds the shell's reference. Once that is released the count is 0 again, and a
  // further call through the pointer is noted as a fault by usable.
  r->refs = 0;  // the arguments' own
  r->uri = std::move(uri);
  return r;
}

// Returned by reference since each response stores the address of this one table.
const ICoreWebView2WebResourceResponseVtbl& response_vtable() {
  static const ICoreWebView2WebResourceResponseVtbl vt = [] {
    auto v = vtable<ICoreWebView2WebResourceResponseVtbl, ICoreWebView2WebResourceResponse>(
        "ICoreWebView2WebResourceResponse");
    v.get_StatusCode = [](ICoreWebView2WebResourceResponse* s, int* out) -> HRESULT {
      if (!usable(s, "get_StatusCode")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Response>(s)->status;
      return S_OK;
    };
    v.put_StatusCode = [](ICoreWebView2WebResourceResponse* s, int status) -> HRESULT {
      if (!usable(s, "put_StatusCode")) return E_UNEXPECTED;
      self_of<Response>(s)->status = status;
      return S_OK;
    };
    v.get_ReasonPhrase = [](ICoreWebView2WebResourceResponse* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_ReasonPhrase")) return E_UNEXPECTED;
      return out_text(out, self_of<Response>(s)->reason);
    };
    v.get_Content = [](ICoreWebView2WebResourceResponse* s, IStream** out) -> HRESULT {
      if (!usable(s, "get_Content")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Response>(s)->content;
      // The caller gets a reference of its own. add_ref ignores null, so a response without a body
      // answers S_OK with a null stream.
      add_ref(*out);
      return S_OK;
    };
    return v;
  }();
  return vt;
}

// The deferral starts with one reference, which belongs to the shell. The work in complete does
// not depend on the deferral still being held, because Complete copies it into the posted task.
Deferral* new_deferral(std::function<void()> complete) {
  static const ICoreWebView2DeferralVtbl vt = [] {
    auto v = vtable<ICoreWebView2DeferralVtbl, ICoreWebView2Deferral>("ICoreWebView2Deferral");
    v.Complete = [](ICoreWebView2Deferral* s) -> HRESULT {
      if (!usable(s, "Complete")) return E_UNEXPECTED;
      auto* d = self_of<Deferral>(s);
      // The work may run once per deferral: a second run would lower the count in ResourceArgs
      // again and release its arguments twice.
      if (d->done) {
        fault("a deferral was completed twice");
        return E_UNEXPECTED;
      }
      d->done = true;
      // Posted and not called, so Complete returns to the shell before the response is read and
      // before any events that follow from it.
      post(d->complete);  // the event's work goes on from the message loop
      return S_OK;
    };
    return v;
  }();
  auto* d = make<Deferral>(vt, IID_ICoreWebView2Deferral, "deferral");
  d->complete = std::move(complete);
  return d;
}

// Two lower-case digits a byte, the high four bits first: 0x0a becomes "0a". The loop variable is
// unsigned so that bytes from 0x80 up do not give a negative index.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the browser would take from the response: status, reason, header lines and the whole
// body read from the stream as IStream's rules have it (reads until none is left).
json read_response(Response* r) {
  // A handler may leave the request without a response; that becomes a JSON null, which navigate
  // treats as no answer at all.
  if (!r) return nullptr;
  json out{{"status", r->status}, {"reason", narrow(r->reason)}, {"headers", json::array()}};
  std::string raw = narrow(r->headers);
  size_t start = 0;
  while (start < raw.size()) {
    // Lines may end in "\r\n" or "\n", and the last one needs no ending: without a further newline
    // the rest of the text is taken and start moves to the end, which stops the loop.
    size_t end = raw.find('\n', start);
    std::string line = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? raw.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto colon = line.find(':');
    // "Content-Type: text/html" is split at the first colon into its name and "text/html". A line
    // with no colon, or with one at its very start, has no name and is noted as a fault.
    if (colon == std::string::npos || colon == 0) {
      fault("a response header line without a name: " + line);
      continue;
    }
    std::string value = line.substr(colon + 1);
    // Drops the blanks before the value. If there is nothing but blanks the search gives npos, and
    // the erase leaves an empty value.
    value.erase(0, value.find_first_not_of(" \t"));
    out["headers"].push_back({line.substr(0, colon), value});
  }
  std::string body;
  if (IStream* stream = r->content) {
    char buffer[8192];
    ULONG got = 0;
    HRESULT hr;
    // S_FALSE may come with the last bytes of the stream, so a short final read is still taken.
    // The test for 0 bytes below ends the loop for a stream that answers S_OK at its end.
    while ((hr = stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got)) == S_OK || (hr == S_FALSE && got > 0)) {
      body.append(buffer, got);
      if (got == 0) break;
    }
    if (FAILED(hr)) fault("the response stream failed to read");
  }
  // Hex lets any bytes, such as those of an image, travel in the JSON record unchanged.
  out["body_hex"] = hex(body);
  return out;
}

// The arguments start with one reference, held by request_resource while the event is raised. They
// point to the request without counting a reference on it.
ResourceArgs* new_resource_args(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  static const ICoreWebView2WebResourceRequestedEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl, ICoreWebView2WebResourceRequestedEventArgs>(
        "ICoreWebView2WebResourceRequestedEventArgs");
    v.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* s, ICoreWebView2WebResourceRequest** out) -> HRESULT {
      if (!usable(s, "get_Request")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = as<ICoreWebView2WebResourceRequest>(self_of<ResourceArgs>(s)->request);
      add_ref(*out);
      return S_OK;
    };
    v.get_Response = [](ICoreWebView2WebResourceRequestedEventArgs* s, ICoreWebView2WebResourceResponse** out) -> HRESULT {
      if (!usable(s, "get_Response")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = as<ICoreWebView2WebResourceResponse>(self_of<ResourceArgs>(s)->response);
      add_ref(*out);
      return S_OK;
    };
    v.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* s, ICoreWebView2WebResourceResponse* r) -> HRESULT {
      if (!usable(s, "put_Response")) return E_UNEXPECTED;
      auto* a = self_of<ResourceArgs>(s);
      // The new response is referenced before the old one is released, so setting the same
      // response again cannot take away its last reference.
      add_ref(r);
      release(as<ICoreWebView2WebResourceResponse>(a->response));
      a->response = r ? self_of<Response>(r) : nullptr;
      return S_OK;
    };
    v.GetDeferral = [](ICoreWebView2WebResourceRequestedEventArgs* s, ICoreWebView2Deferral** out) -> HRESULT {
      if (!usable(s, "GetDeferral")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      auto* a = self_of<ResourceArgs>(s);
      // Each call opens a further deferral. With two of them open the first completion lowers the
      // count to 1 and the second one, reaching 0, runs finish.
      ++a->deferred;
      add_ref(as<ICoreWebView2WebResourceRequestedEventArgs>(a));  // kept until the deferral completes
      *out = as<ICoreWebView2Deferral>(new_deferral([a] {
        // finish must come before the release: the release may be the last one and would drop the
        // response that finish is about to read.
        if (--a->deferred == 0 && a->finish) a->finish();
        release(as<ICoreWebView2WebResourceRequestedEventArgs>(a));
      }));
      return S_OK;
    };
    v.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs* s,
                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
      if (!usable(s, "get_ResourceContext")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<ResourceArgs>(s)->context;
      return S_OK;
    };
    return v;
  }();
  auto* a = make<ResourceArgs>(vt, IID_ICoreWebView2WebResourceRequestedEventArgs, "resource request arguments");
  a->request = request;
  a->context = context;
  // The reference taken by put_Response is given back when nobody holds the arguments any longer;
  // a missing response is ignored by release.
  a->on_last_release = [a] {
    release(as<ICoreWebView2WebResourceResponse>(a->response));
    a->response = nullptr;
  };
  return a;
}

// A request the page makes: answered by the shell when a filter covers it (through a deferral
// if it takes one), else it would go to the network, which the double does not have.
void request_resource(View* v, std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                      std::function<void(json)> done) {
  // One matching filter is enough. Both parts must fit: the context, which is the request's own or
  // ALL, and the address.
  bool filtered = false;
  for (auto& [pattern, ctx] : v->filters)
    if ((ctx == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || ctx == context) && wildcard(pattern, uri)) filtered = true;
  // Answers before returning and without raising an event, so the test sees a request the shell
  // had no say in.
  if (!filtered) {
    done(json{{"filtered", false}, {"response", nullptr}});
    return;
  }
  auto* args = new_resource_args(new_request(uri), context);
  // Keeps plain pointers to the arguments. The response is still held when this runs, because
  // either request_resource or an open deferral has a reference to the arguments.
  args->finish = [args, done] {
    json out{{"filtered", true}, {"response", read_response(args->response)}};
    done(out);
  };
  raise<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequestedEventArgs>(
      v, "WebResourceRequested", args);
  // A deferral completed inside the handler is still counted here, since its work is only posted.
  // The response is therefore read by that task alone and not a second time below.
  bool deferred = args->deferred > 0;
  if (!deferred) args->finish();
  // Gives up the reference from creation. If a deferral is open its own reference keeps the
  // arguments and their response until the loop gets to it.
  release(as<ICoreWebView2WebResourceRequestedEventArgs>(args));
}

// Carries what navigate knows before anything is loaded. The caller owns the one reference and
// reads cancel before it gives that up.
NavigationStartingArgs* new_navigation_starting(std::wstring uri, bool user, UINT64 id) {
  static const ICoreWebView2NavigationStartingEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2NavigationStartingEventArgsVtbl, ICoreWebView2NavigationStartingEventArgs>(
        "ICoreWebView2NavigationStartingEventArgs");
    v.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_Uri")) return E_UNEXPECTED;
      return out_text(out, self_of<NavigationStartingArgs>(s)->uri);
    };
    v.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_IsUserInitiated")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationStartingArgs>(s)->user;
      return S_OK;
    };
    v.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_IsRedirected")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = FALSE;
      return S_OK;
    };
    v.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_Cancel")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationStartingArgs>(s)->cancel;
      return S_OK;
    };
    v.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* s, BOOL cancel) -> HRESULT {
      if (!usable(s, "put_Cancel")) return E_UNEXPECTED;
      self_of<NavigationStartingArgs>(s)->cancel = cancel;
      return S_OK;
    };
    v.get_NavigationId = [](ICoreWebView2NavigationStartingEventArgs* s, UINT64* out) -> HRESULT {
      if (!usable(s, "get_NavigationId")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationStartingArgs>(s)->id;
      return S_OK;
    };
    return v;
  }();
  auto* a = make<NavigationStartingArgs>(vt, IID_ICoreWebView2NavigationStartingEventArgs, "navigation starting arguments");
  a->uri = std::move(uri);
  a->user = user;
  a->id = id;
  return a;
}

// Builds the arguments, raises the event and releases them in one go, for a cancelled navigation
// as well as for a finished one. The id must be the one given in NavigationStarting, as it is how
// the shell matches the two events.
void navigation_completed(View* view, UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  static const ICoreWebView2NavigationCompletedEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2NavigationCompletedEventArgsVtbl, ICoreWebView2NavigationCompletedEventArgs>(
        "ICoreWebView2NavigationCompletedEventArgs");
    v.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_IsSuccess")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationCompletedArgs>(s)->success;
      return S_OK;
    };
    v.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* s, COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
      if (!usable(s, "get_WebErrorStatus")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationCompletedArgs>(s)->status;
      return S_OK;
    };
    v.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* s, UINT64* out) -> HRESULT {
      if (!usable(s, "get_NavigationId")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NavigationCompletedArgs>(s)->id;
      return S_OK;
    };
    return v;
  }();
  auto* a = make<NavigationCompletedArgs>(vt, IID_ICoreWebView2NavigationCompletedEventArgs, "navigation completed arguments");
  a->success = success;
  a->status = status;
  a->id = id;
  raise<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(view, "NavigationCompleted", a);
  release(as<ICoreWebView2NavigationCompletedEventArgs>(a));
}

// A navigation of the top document, in the documented order: NavigationStarting (which may
// cancel it; then NavigationCompleted reports the cancel), the document's request, and
// NavigationCompleted. Scripts added for new documents run when a document arrives.
void navigate(View* v, std::wstring uri, bool user, std::function<void(json)> done) {
  // Taken once for each navigation, cancelled ones included, so ids are not used again within a
  // view.
  UINT64 id = v->next_navigation++;
  auto* start = new_navigation_starting(uri, user, id);
  raise<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(v, "NavigationStarting", start);
  // Read after all handlers have run, so the last one to set it decides.
  bool cancelled = start->cancel != FALSE;
  release(as<ICoreWebView2NavigationStartingEventArgs>(start));
  json out{{"uri", narrow(uri)}, {"cancelled", cancelled}};
  if (cancelled) {
    // A cancelled navigation makes no request and leaves the view's source as it was.
    navigation_completed(v, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    done(out);
    return;
  }
  // The answer can come before this call returns or much later through a deferral, so the lambda
  // keeps its own copies of the address and of the result it adds to.
  request_resource(v, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [v, id, uri, out, done](json answer) mutable {
    const json& response = answer["response"];
    // No response counts as status 0 and so as failure. Of real ones 200 to 299 succeed: 204 does,
    // 404 does not.
    int status = response.is_object() ? response["status"].get<int>() : 0;
    bool ok = status >= 200 && status < 300;
    // Any response makes a document, an error page too, so the source moves on even for a 404.
    // Without a response the old document stays.
    if (response.is_object()) {
      v->source = uri;
      // The scripts added for new documents run in it before its own.
      record()["documents"].push_back({{"uri", narrow(uri)}, {"scripts", record().value("document_scripts", json::array()).size()}});
    }
    out["filtered"] = answer["filtered"];
    out["response"] = response;
    // The error status tells the two failures apart: a response with a bad status gives UNKNOWN,
    // no response gives HOST_NAME_NOT_RESOLVED. The event comes before done, so the shell has
    // handled it by the time the test has its answer.
    navigation_completed(v, id, ok,
                         ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                            : response.is_object() ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                   : COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
    out["success"] = ok;
    done(out);
  });
}

// Raises the request for a new window and reports what the shell made of it. The decision is read
// straight after the handlers, so it must be made before they return.
json new_window(View* view, std::wstring uri) {
  static const ICoreWebView2NewWindowRequestedEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl, ICoreWebView2NewWindowRequestedEventArgs>(
        "ICoreWebView2NewWindowRequestedEventArgs");
    v.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_Uri")) return E_UNEXPECTED;
      return out_text(out, self_of<NewWindowArgs>(s)->uri);
    };
    v.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* s, BOOL handled) -> HRESULT {
      if (!usable(s, "put_Handled")) return E_UNEXPECTED;
      self_of<NewWindowArgs>(s)->handled = handled;
      return S_OK;
    };
    v.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_Handled")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<NewWindowArgs>(s)->handled;
      return S_OK;
    };
    v.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* s, ICoreWebView2* w) -> HRESULT {
      if (!usable(s, "put_NewWindow")) return E_UNEXPECTED;
      auto* a = self_of<NewWindowArgs>(s);
      // Referenced before the earlier window is released, so that passing the same one twice does
      // no harm to its count.
      add_ref(w);
      release(a->new_window);
      a->new_window = w;
      return S_OK;
    };
    v.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_IsUserInitiated")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = TRUE;
      return S_OK;
    };
    return v;
  }();
  auto* a = make<NewWindowArgs>(vt, IID_ICoreWebView2NewWindowRequestedEventArgs, "new window arguments");
  a->uri = std::move(uri);
  raise<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(view, "NewWindowRequested", a);
  // Neither handled nor given a web view of the host's: the runtime would open a popup.
  json out{{"handled", a->handled != FALSE}, {"new_window", a->new_window != nullptr},
           {"popup_opened", !a->handled && !a->new_window}};
  // Gives back the reference from put_NewWindow; the answer above has already noted whether there
  // was one.
  release(a->new_window);
  a->new_window = nullptr;
  release(as<ICoreWebView2NewWindowRequestedEventArgs>(a));
  return out;
}

void close_view(View* v);

// A process of the browser ended or hangs; the renderer kinds leave the web view usable.
json process_failed(View* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  struct Args : Base {
    using Base::Base;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  };
  static const ICoreWebView2ProcessFailedEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2ProcessFailedEventArgsVtbl, ICoreWebView2ProcessFailedEventArgs>(
        "ICoreWebView2ProcessFailedEventArgs");
    v.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* s, COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
      if (!usable(s, "get_ProcessFailedKind")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Args>(s)->kind;
      return S_OK;
    };
    return v;
  }();
  auto* a = make<Args>(vt, IID_ICoreWebView2ProcessFailedEventArgs, "process failed arguments");
  a->kind = kind;
  // Raised before anything is closed, because close_view empties the handler lists and the shell
  // would not hear of the failure.
  raise<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(view, "ProcessFailed", a);
  release(as<ICoreWebView2ProcessFailedEventArgs>(a));
  // If the handler has already closed the controller, the child is null and the handler lists are
  // empty, so these steps find nothing left to do.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view and its window are gone with the browser: closed as if by Close.
    if (g_controller->child && IsWindow(g_controller->child)) DestroyWindow(g_controller->child);
    g_controller->child = nullptr;
    // The record's "closed" is not set here. It tells of a Close by the shell, and a Close that
    // comes after this returns before it gets there.
    g_controller->closed = true;
    close_view(view);
  }
  return json{{"raised", true}};
}

json web_message(View* view, std::wstring source, std::wstring as_json, std::optional<std::wstring> as_string) {
  // With web messages switched off in the settings the page's message is dropped: no event is
  // raised and the answer says so.
  if (!view->settings->flags[kWebMessage]) return json{{"raised", false}};
  static const ICoreWebView2WebMessageReceivedEventArgsVtbl vt = [] {
    auto v = vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl, ICoreWebView2WebMessageReceivedEventArgs>(
        "ICoreWebView2WebMessageReceivedEventArgs");
    v.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_Source")) return E_UNEXPECTED;
      return out_text(out, self_of<MessageArgs>(s)->source);
    };
    v.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_WebMessageAsJson")) return E_UNEXPECTED;
      return out_text(out, self_of<MessageArgs>(s)->as_json);
    };
    v.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "TryGetWebMessageAsString")) return E_UNEXPECTED;
      // The pointer is checked before the kind of message, because both outcomes below write to
      // it.
      if (!out) return E_POINTER;
      auto* a = self_of<MessageArgs>(s);
      if (!a->as_string) {
        *out = nullptr;
        return E_INVALIDARG;  // the page posted something other than a string
      }
      *out = co_text(*a->as_string);
      return S_OK;
    };
    return v;
  }();
  auto* a = make<MessageArgs>(vt, IID_ICoreWebView2WebMessageReceivedEventArgs, "web message arguments");
  a->source = std::move(source);
  a->as_json = std::move(as_json);
  a->as_string = std::move(as_string);
  // The count before the event. Taking it from the count afterwards gives the messages the shell
  // posted from inside its handler: 3 before and 5 after means 2.
  size_t posted = record()["posted"].size();
  raise<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(view, "WebMessageReceived", a);
  release(as<ICoreWebView2WebMessageReceivedEventArgs>(a));
  return json{{"raised", true}, {"posted_while_handled", record()["posted"].size() - posted}};
}

// --- the web view ---
bool view_open(const void* self, const char* method) {
  if (!usable(self, method)) return false;
  if (self_of<View>(self)->closed) {
    record()["after_close"].push_back(method);
    return false;
  }
  return true;
}

// An asynchronous completion: the handler is held until it has been called from the loop.
template <typename HandlerI>
void complete_later(HandlerI* handler, HRESULT result, std::wstring text) {
  // The shell may pass no handler when it does not care about the result.
  if (!handler) return;
  add_ref(handler);
  // The text is copied into the task, since the pointer given to the handler must be good when the
  // loop runs it and not just now.
  post([handler, result, text] {
    handler->lpVtbl->Invoke(handler, result, text.c_str());
    release(handler);
  });
}

// Creates the view with its settings. From here on the shell reaches it through the controller,
// and closing the controller closes it.
View* new_view() {
  static const ICoreWebView2Vtbl vt = [] {
    auto v = vtable<ICoreWebView2Vtbl, ICoreWebView2>("ICoreWebView2");
    v.get_Settings = [](ICoreWebView2* s, ICoreWebView2Settings** out) -> HRESULT {
      if (!view_open(s, "get_Settings")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!out) return E_POINTER;
      *out = as<ICoreWebView2Settings>(self_of<View>(s)->settings);
      add_ref(*out);
      return S_OK;
    };
    v.get_Source = [](ICoreWebView2* s, LPWSTR* out) -> HRESULT {
      if (!view_open(s, "get_Source")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      return out_text(out, self_of<View>(s)->source);
    };
    v.Navigate = [](ICoreWebView2* s, LPCWSTR uri) -> HRESULT {
      if (!view_open(s, "Navigate")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!uri) return E_INVALIDARG;
      // "navigations" lists what the shell asked for, "navigated" what has run to its end; a
      // request that is still waiting in the loop is in the first one alone.
      record()["navigations"].push_back(narrow(uri));
      View* view = self_of<View>(s);
      // Navigate returns before any event is raised, so handlers added right after it still see
      // the NavigationStarting of this navigation.
      post([view, target = std::wstring(uri)] {
        navigate(view, target, false, [](json out) {
          // Recorded before the waits are checked, as they are decided from the record.
          record()["navigated"].push_back(out);
          notify_changed();
        });
      });
      return S_OK;
    };
// Makes the add_ and remove_ methods of one event. The name becomes the key of the handler list,
// so it must be spelled as in the call of raise, or the handlers would be stored where nothing
// looks for them.
#define TVX_FAKE_EVENT(Name, HandlerI)                                                                  \
  v.add_##Name = [](ICoreWebView2* s, HandlerI* h, EventRegistrationToken* t) -> HRESULT {              \
    return add_handler(s, #Name, reinterpret_cast<IUnknown*>(h), t);                                    \
  };                                                                                                    \
  v.remove_##Name = [](ICoreWebView2* s, EventRegistrationToken t) -> HRESULT { return remove_handler(s, #Name, t); };
    TVX_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    TVX_FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    TVX_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    TVX_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    TVX_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    TVX_FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef TVX_FAKE_EVENT
    v.Reload = [](ICoreWebView2* s) -> HRESULT {
      if (!view_open(s, "Reload")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      View* view = self_of<View>(s);
      record()["reloads"] = record().value("reloads", 0) + 1;
      // The address is fixed when Reload is called; a navigation that is already waiting in the
      // loop does not change what gets reloaded.
      post([view, target = view->source] {
        navigate(view, target, false, [](json out) {
          record()["navigated"].push_back(out);
          notify_changed();
        });
      });
      return S_OK;
    };
    v.AddWebResourceRequestedFilter = [](ICoreWebView2* s, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ctx) -> HRESULT {
      if (!view_open(s, "AddWebResourceRequestedFilter")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!uri) return E_INVALIDARG;
      // Filters add up for the life of the view and are consulted by request_resource at each
      // request, so one added later covers the requests after it.
      self_of<View>(s)->filters.emplace_back(uri, ctx);
      record()["filters"].push_back({{"uri", narrow(uri)}, {"context", static_cast<int>(ctx)}});
      return S_OK;
    };
    v.AddScriptToExecuteOnDocumentCreated = [](ICoreWebView2* s, LPCWSTR script,
                                               ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
      if (!view_open(s, "AddScriptToExecuteOnDocumentCreated")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!script) return E_INVALIDARG;
      // The script is kept as text. Each document then notes how many had been added by the time
      // it arrived, which shows whether the shell added them early enough.
      record()["document_scripts"].push_back(narrow(script));
      // The handler gets the script's id, "1" for the first one and "2" for the next.
      complete_later(done, S_OK, std::to_wstring(self_of<View>(s)->next_script++));
      return S_OK;
    };
    v.ExecuteScript = [](ICoreWebView2* s, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
      if (!view_open(s, "ExecuteScript")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!script) return E_INVALIDARG;
      record()["executed"].push_back(narrow(script));
      // Nothing is run, so the result is the JSON text null whatever the script says.
      complete_later(done, S_OK, L"null");
      // Answers a wait for this script now, before the shell's completion handler has been called
      // from the loop.
      notify_changed();
      return S_OK;
    };
    v.PostWebMessageAsString = [](ICoreWebView2* s, LPCWSTR text) -> HRESULT {
      if (!view_open(s, "PostWebMessageAsString")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!text) return E_INVALIDARG;
      // "as" tells the two ways of posting apart; the "post" wait looks at the text alone.
      record()["posted"].push_back({{"as", "string"}, {"text", narrow(text)}});
      notify_changed();
      return S_OK;
    };
    v.PostWebMessageAsJson = [](ICoreWebView2* s, LPCWSTR text) -> HRESULT {
      if (!view_open(s, "PostWebMessageAsJson")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (!text) return E_INVALIDARG;
      // Text that is not JSON is refused and leaves no trace in the record. What is valid is
      // recorded as the shell wrote it and not in the parser's form, so a wait compares with the
      // original text.
      json parsed = json::parse(narrow(text), nullptr, false);
      if (parsed.is_discarded()) return E_INVALIDARG;
      record()["posted"].push_back({{"as", "json"}, {"text", narrow(text)}});
      notify_changed();
      return S_OK;
    };
    return v;
  }();
  // No later versions are listed in "also", so asking this object for a newer web view interface
  // gives E_NOINTERFACE.
  auto* view = make<View>(vt, IID_ICoreWebView2, "web view");
  view->refs = 0;  // the controller's own; handed out by get_CoreWebView2
  view->settings = new_settings();
  return view;
}

void close_view(View* v) {
  // Set before the handlers go: their last release may run code of the shell, and calls from there
  // must find the view closed.
  v->closed = true;
  // A closed web view raises nothing more and lets go of every handler.
  for (auto& [event, list] : v->handlers) {
    for (auto& h : list) release(h.handler);
    list.clear();
    // The record shows 0 for each event that ever had a handler, so the test can see that none is
    // left.
    record()["handlers"][event] = 0;
  }
}

// --- the controller ---
LRESULT CALLBACK child_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCHITTEST) return HTCLIENT;
  return DefWindowProcW(w, msg, wp, lp);
}

// The window class is registered once, on the first call, by the static's initialiser. The window
// starts with no size and gets one through put_Bounds.
HWND make_child(HWND parent) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = child_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TvxFakeWebView";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(0, L"TvxFakeWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

json rect_json(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

// Makes the controller together with its child window and view. Its one reference is that of the
// creation call, which lets go of it after the shell's handler has run.
Controller* new_controller(HWND parent) {
  static const ICoreWebView2ControllerVtbl vt = [] {
    auto v = vtable<ICoreWebView2ControllerVtbl, ICoreWebView2Controller>("ICoreWebView2Controller");
    v.get_IsVisible = [](ICoreWebView2Controller* s, BOOL* out) -> HRESULT {
      if (!usable(s, "get_IsVisible")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Controller>(s)->visible;
      return S_OK;
    };
    v.put_IsVisible = [](ICoreWebView2Controller* s, BOOL visible) -> HRESULT {
      if (!usable(s, "put_IsVisible")) return E_UNEXPECTED;
      auto* c = self_of<Controller>(s);
      c->visible = visible;
      // SW_SHOWNA shows the window without activating it, so making the view visible does not move
      // the focus.
      if (c->child) ShowWindow(c->child, visible ? SW_SHOWNA : SW_HIDE);
      record()["visible"] = visible != FALSE;
      return S_OK;
    };
    v.get_Bounds = [](ICoreWebView2Controller* s, RECT* out) -> HRESULT {
      if (!usable(s, "get_Bounds")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Controller>(s)->bounds;
      return S_OK;
    };
    v.put_Bounds = [](ICoreWebView2Controller* s, RECT bounds) -> HRESULT {
      if (!usable(s, "put_Bounds")) return E_UNEXPECTED;
      auto* c = self_of<Controller>(s);
      if (c->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      // The rectangle holds edges while MoveWindow wants a size: left 10, top 20, right 110,
      // bottom 70 puts the child at 10,20 with 100 by 50.
      c->bounds = bounds;
      if (c->child)
        MoveWindow(c->child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
      record()["bounds"] = rect_json(bounds);
      return S_OK;
    };
    v.MoveFocus = [](ICoreWebView2Controller* s, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
      if (!usable(s, "MoveFocus")) return E_UNEXPECTED;
      auto* c = self_of<Controller>(s);
      if (c->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      if (c->child) SetFocus(c->child);
      // Counts the calls that reached an open controller. The reason the shell gives is not looked
      // at.
      record()["focus_moves"] = record().value("focus_moves", 0) + 1;
      return S_OK;
    };
    v.get_ParentWindow = [](ICoreWebView2Controller* s, HWND* out) -> HRESULT {
      if (!usable(s, "get_ParentWindow")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      *out = self_of<Controller>(s)->parent;
      return S_OK;
    };
    v.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller* s) -> HRESULT {
      if (!usable(s, "NotifyParentWindowPositionChanged")) return E_UNEXPECTED;
      record()["position_changes"] = record().value("position_changes", 0) + 1;
      return S_OK;
    };
    v.Close = [](ICoreWebView2Controller* s) -> HRESULT {
      if (!usable(s, "Close")) return E_UNEXPECTED;
      auto* c = self_of<Controller>(s);
      // Closing again is allowed and does nothing, so handlers are not released twice.
      if (c->closed) return S_OK;
      c->closed = true;
      // The child goes with its parent when that is destroyed first, so the handle may be stale by
      // now.
      if (c->child && IsWindow(c->child)) DestroyWindow(c->child);
      c->child = nullptr;
      close_view(c->view);
      record()["closed"] = true;
      return S_OK;
    };
    v.get_CoreWebView2 = [](ICoreWebView2Controller* s, ICoreWebView2** out) -> HRESULT {
      if (!usable(s, "get_CoreWebView2")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      auto* c = self_of<Controller>(s);
      *out = c->closed ? nullptr : as<ICoreWebView2>(c->view);
      // A closed controller gives a null view, which add_ref passes over; the shell must look at
      // the pointer and not just at the result.
      add_ref(*out);
      return S_OK;
    };
    return v;
  }();
  auto* c = make<Controller>(vt, IID_ICoreWebView2Controller, "controller");
  c->parent = parent;
  c->child = make_child(parent);
  c->view = new_view();
  // Window handles hold across processes, so as numbers in the record they let the test find and
  // examine the shell's windows.
  record()["parent"] = static_cast<int64_t>(reinterpret_cast<INT_PTR>(parent));
  record()["view_window"] = static_cast<int64_t>(reinterpret_cast<INT_PTR>(c->child));
  return c;
}

}  // namespace

ICoreWebView2Environment* new_environment(std::wstring user_data_folder) {
  static const ICoreWebView2EnvironmentVtbl vt = [] {
    auto v = vtable<ICoreWebView2EnvironmentVtbl, ICoreWebView2Environment>("ICoreWebView2Environment");
    v.CreateCoreWebView2Controller = [](ICoreWebView2Environment* s, HWND parent,
                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
      if (!usable(s, "CreateCoreWebView2Controller")) return E_UNEXPECTED;
      if (!done) return E_POINTER;
      // Checked here for a wrong argument and again in the task, as the window may be destroyed
      // before the loop gets to it.
      if (!IsWindow(parent)) return E_INVALIDARG;
      // One open view at a time, since the test's commands go to g_controller and could not say
      // which one they mean. After a close a new one may be made.
      if (g_controller && !g_controller->closed) {
        fault("a second web view was asked for while the first is open");
        return E_UNEXPECTED;
      }
      add_ref(done);
      post([done, parent] {
        if (!IsWindow(parent) || fails("controller")) {
          done->lpVtbl->Invoke(done, E_ABORT, nullptr);
        } else {
          g_controller = new_controller(parent);
          // The caller keeps the controller by its own AddRef; this reference is the call's.
          done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(g_controller));
          // If the shell took no reference in its handler the count is now 0, and its next call on
          // the controller is noted as a fault.
          release(as<ICoreWebView2Controller>(g_controller));
        }
        release(done);
      });
      return S_OK;
    };
    v.CreateWebResourceResponse = [](ICoreWebView2Environment* s, IStream* content, int status, LPCWSTR reason,
                                     LPCWSTR headers, ICoreWebView2WebResourceResponse** out) -> HRESULT {
      if (!usable(s, "CreateWebResourceResponse")) return E_UNEXPECTED;
      if (!out) return E_POINTER;
      // The response goes to the shell with its one reference. Setting it on the arguments adds
      // another, so the shell may release its own right away.
      auto* r = make<Response>(response_vtable(), IID_ICoreWebView2WebResourceResponse, "response");
      r->content = content;
      // The stream is read after this call, when the request finishes, so the response needs its
      // own reference to it.
      add_ref(content);
      r->status = status;
      // Null texts become empty ones, because a std::wstring cannot be assigned from null.
      r->reason = reason ? reason : L"";
      r->headers = headers ? headers : L"";
      // Runs from the last release. The stream is thus let go as soon as the response is, and a
      // stream the shell made can be seen to end.
      r->on_last_release = [r] {
        release(r->content);
        r->content = nullptr;
      };
      *out = as<ICoreWebView2WebResourceResponse>(r);
      return S_OK;
    };
    v.get_BrowserVersionString = [](ICoreWebView2Environment* s, LPWSTR* out) -> HRESULT {
      if (!usable(s, "get_BrowserVersionString")) return E_UNEXPECTED;
      return out_text(out, L"131.0.2903.40");
    };
    return v;
  }();
  auto* e = make<Environment>(vt, IID_ICoreWebView2Environment, "environment");
  e->user_data = std::move(user_data_folder);
  return as<ICoreWebView2Environment>(e);
}

// The test's commands that make the page act.
void raise_and_answer(const json& command, std::function<void(json)> answer) {
  std::string what = command.value("do", "");
  // Commands that come before the controller exists or after it has closed are answered with an
  // error, so the test does not hang on them.
  View* v = g_controller && !g_controller->closed ? g_controller->view : nullptr;
  if (!v) {
    answer(json{{"error", "no open web view"}});
    return;
  }
  std::wstring uri = wide(command.value("uri", ""));
  if (what == "request") {
    // Goes out with the fetch context, so a filter for documents alone does not cover it; one for
    // fetches or for all does.
    request_resource(v, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, answer);
  } else if (what == "navigate") {
    // Marked as started by the user, unlike the shell's own Navigate and Reload, so handlers that
    // look at get_IsUserInitiated can be tried both ways.
    navigate(v, uri, true, answer);
  } else if (what == "new-window") {
    answer(new_window(v, uri));
  } else if (what == "process-failed") {
    answer(process_failed(v, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 1))));
  } else if (what == "message") {
    // Without a "source" the message comes from the current document; giving one lets the test
    // pose as another page.
    std::wstring source = wide(command.value("source", narrow(v->source)));
    if (command.contains("text")) {
      std::string text = command["text"].get<std::string>();
      // A string message has two forms: the text hi is "hi" with its quotes as JSON and plain hi
      // as a string. A "json" command gives the first form alone, as for a page that posts an
      // object.
      answer(web_message(v, source, wide(json(text).dump()), wide(text)));
    } else {
      answer(web_message(v, source, wide(command["json"].dump()), std::nullopt));
    }
  } else {
    answer(json{{"error", "unknown command " + what}});
  }
}

}  // namespace fakewv
