// The window shell as `torvex` runs it, observed from inside for the benchmarks:
//   shell_bench paint    prints "paint <ns since the epoch>" after the first two animation
//                        frames of index.html, then idles until SIGTERM (start-up, memory)
//   shell_bench bridge N runs N sequential `app_version` calls from the page and prints the
//                        round-trip median and p99 in microseconds. The page clock ticks in
//                        whole milliseconds, so each round trip is timed on the host: in a
//                        sequential loop the gap between two calls' arrivals is one full trip
//                        (answer to the page, promise resumed, next message to the host).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/commands.h"
#include "host/core/host_context.h"
#include "host/shell/gtk_shell.h"

namespace {

constexpr const char* kTwoFrames =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

constexpr int kWarmUp = 200;
// Also the page's own view: the mean over the whole loop.
constexpr const char* kBridgeLoop = R"js(
  const h = window.__TVX_HOST__;
  for (let i = 0; i < warm; i++) await h.invoke('app_version');
  const t0 = performance.now();
  for (let i = 0; i <= calls; i++) await h.invoke('app_version');
  return String((performance.now() - t0) * 1000 / (calls + 1));
)js";

std::vector<std::chrono::steady_clock::time_point> g_arrivals;

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

struct Job {
  tvx::GtkShell* shell;
  std::string mode;
  int calls;
};

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<Job*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (job->mode == "paint") {
    std::printf("paint %lld\n", static_cast<long long>(g_get_real_time()) * 1000LL);
    std::fflush(stdout);
  } else {
    if (error) {
      std::fprintf(stderr, "bridge loop failed: %s\n", error->message);
    } else {
      char* text = jsc_value_to_string(value);
      std::vector<double> trips;
      for (size_t i = kWarmUp + 1; i < g_arrivals.size(); ++i)
        trips.push_back(
            std::chrono::duration<double, std::micro>(g_arrivals[i] - g_arrivals[i - 1]).count());
      if (!trips.empty())
        std::printf("calls %zu median_us %.1f p99_us %.1f max_us %.1f page_mean_us %s\n",
                    trips.size(), quantile(trips, 0.5), quantile(trips, 0.99),
                    quantile(trips, 1.0), text);
      g_free(text);
    }
    job->shell->close();
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* job = static_cast<Job*>(data);
  std::string body = job->mode == "paint"
                         ? std::string(kTwoFrames)
                         : "const calls = " + std::to_string(job->calls) +
                               ", warm = " + std::to_string(kWarmUp) + ";" + kBridgeLoop;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_result, job);
}

}  // namespace

int main(int argc, char** argv) {
  Job job{nullptr, argc > 1 ? argv[1] : "paint", argc > 2 ? std::atoi(argv[2]) : 10000};
  tvx::HostContext host(tvx::load_config());
  tvx::register_all_commands(host);
  g_arrivals.reserve(static_cast<size_t>(job.calls) + kWarmUp + 2);
  auto version = host.commands.find("app_version")->run;
  host.commands.add({"app_version", {}, tvx::Mode::Immediate, [version](const tvx::json& a) {
                       g_arrivals.push_back(std::chrono::steady_clock::now());
                       return version(a);
                     }});
  auto shell = tvx::GtkShell::start(host, {"torvex"});
  if (!shell) return 1;
  job.shell = shell.get();
  g_signal_connect(shell->view(), "load-changed", G_CALLBACK(on_load), &job);
  return shell->run();
}
