#pragma once
// A stand-in for the WebView2 runtime, loaded by torvex.exe as the WebView2Loader.dll beside it.
// It plays the browser's part as the SDK's interfaces document it (events raised on the UI
// thread from the message loop, the documented arguments, reference counting by COM rules)
// and keeps a record of what the shell did, which the test reads and drives over a pipe
// (driver.cpp). It renders nothing and runs no script.
//
// The objects are C-style COM objects (the SDK header's vtables): every method the shell does
// not use answers E_NOTIMPL and is noted, so a shell that starts to use one shows here.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <objbase.h>

#include "WebView2.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace fakewv {
using json = tvx::json;

std::string narrow(std::wstring_view text);
std::wstring wide(std::string_view text);
LPWSTR co_text(std::wstring_view text);  // a copy the caller frees with CoTaskMemFree

// --- the record (driver.cpp) ---
json& record();                  // everything the test may read ("state")
void fault(const std::string&);  // something the documented API forbids or fails
void unimplemented(const char* interface_name);
void post(std::function<void()> task);  // runs on the UI thread from its message loop
bool on_ui_thread();
void set_ui_thread();
void notify_changed();  // re-checks the test's pending waits
bool fails(const char* step);  // the test asked that step to fail

// --- every object starts with this (no virtual members: its first word is the COM vtable) ---
struct Base {
  const void* vtbl;
  const IID* iid;
  const char* kind;
  LONG refs = 1;  // the references its holders have; the double itself keeps none here
  std::vector<const IID*> also;  // later versions of the interface that the same vtable serves
  std::function<void()> on_last_release;
  Base(const void* v, const IID* i, const char* k) : vtbl(v), iid(i), kind(k) {}
};
// A method's common checks: the object still referenced, the caller on the UI thread.
bool usable(const void* self, const char* method);
void track(Base* object);  // objects are never freed: their counts are read at the end
json live_objects();

template <typename I>
I* as(Base* object) {
  return reinterpret_cast<I*>(object);
}
template <typename T>
T* self_of(const void* p) {
  return static_cast<T*>(reinterpret_cast<Base*>(const_cast<void*>(p)));
}
template <typename I>
void add_ref(I* p) {
  if (p) p->lpVtbl->AddRef(p);
}
template <typename I>
void release(I* p) {
  if (p) p->lpVtbl->Release(p);
}

template <typename I>
HRESULT STDMETHODCALLTYPE query(I* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  auto* b = reinterpret_cast<Base*>(self);
  bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *b->iid);
  for (const IID* other : b->also) known = known || IsEqualIID(riid, *other);
  if (known) {
    *out = self;
    add_ref(self);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
template <typename I>
ULONG STDMETHODCALLTYPE add_ref_of(I* self) {
  return static_cast<ULONG>(InterlockedIncrement(&reinterpret_cast<Base*>(self)->refs));
}
template <typename I>
ULONG STDMETHODCALLTYPE release_of(I* self) {
  auto* b = reinterpret_cast<Base*>(self);
  LONG left = InterlockedDecrement(&b->refs);
  if (left < 0) fault(std::string(b->kind) + " released more often than it was referenced");
  if (left == 0 && b->on_last_release) b->on_last_release();
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

template <typename Vtbl>
struct Unimplemented {
  static inline const char* name = "?";
  static HRESULT STDMETHODCALLTYPE call() {
    unimplemented(name);
    return E_NOTIMPL;
  }
};

// A vtable whose every method answers E_NOTIMPL (and is noted) but for IUnknown's; the caller
// fills in what the double implements. (On x64 every method has the one calling convention, and
// the caller cleans up its arguments, so one stub serves every slot.)
template <typename Vtbl, typename I>
Vtbl vtable(const char* name) {
  Vtbl v;
  Unimplemented<Vtbl>::name = name;
  auto** slots = reinterpret_cast<void**>(&v);
  for (size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i)
    slots[i] = reinterpret_cast<void*>(&Unimplemented<Vtbl>::call);
  v.QueryInterface = query<I>;
  v.AddRef = add_ref_of<I>;
  v.Release = release_of<I>;
  return v;
}

// --- the objects (objects.cpp) ---
ICoreWebView2Environment* new_environment(std::wstring user_data_folder);
void raise_and_answer(const json& command, std::function<void(json)> answer);  // the test's commands

}  // namespace fakewv
