#include "live-helper/media/sound_search.h"

#include <cmath>
#include <cctype>

#include "live-helper/media/media_checks.h"
#include "live-helper/media/speech_text.h"

namespace tvx::live::media {

namespace {
std::string text_field(const json& row, const char* key, size_t max_cp = 200) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return {};
  return clean_speech_text(it->get<std::string>(), max_cp);
}
// A link the page may show: an http(s) address (parsed as the proxy parses its own), or
// nothing. A catalogue row's javascript:, data: or file: link never reaches the page.
std::string link_field(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return {};
  const auto& link = it->get_ref<const std::string&>();
  if (link.size() > 500 || !parse_http_url(link)) return {};
  return link;
}
}  // namespace

json normalise_search_results(const json& answer, const std::vector<std::string>& allowed_hosts, size_t max_results) {
  json rows = json::array();
  if (!answer.is_object()) return rows;
  auto results = answer.find("results");
  if (results == answer.end() || !results->is_array()) return rows;
  for (const auto& r : *results) {
    if (rows.size() >= max_results) break;
    if (!r.is_object()) continue;
    auto url = r.find("url");
    if (url == r.end() || !url->is_string() || proxy_refusal(url->get<std::string>(), allowed_hosts)) continue;
    json row = json::object();
    std::string name = text_field(r, "title");
    row["name"] = name.empty() ? "Untitled" : name;
    row["creator"] = text_field(r, "creator");
    std::string source = text_field(r, "source");
    row["source"] = source.empty() ? text_field(r, "provider") : source;
    // The catalogue gives milliseconds; the pages want seconds.
    auto d = r.find("duration");
    if (d != r.end() && d->is_number() && d->get<double>() >= 0 && std::isfinite(d->get<double>()))
      row["duration"] = std::round(d->get<double>() / 10.0) / 100.0;
    else
      row["duration"] = nullptr;
    row["sound"] = url->get<std::string>();
    std::string license = text_field(r, "license", 40), version = text_field(r, "license_version", 20);
    for (auto& c : license) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    row["license"] = license.empty() ? "" : "CC " + license + (version.empty() ? "" : " " + version);
    if (license == "CC0" || license == "PDM") row["license"] = license;
    row["licenseUrl"] = link_field(r, "license_url");
    row["attribution"] = text_field(r, "attribution", 1000);
    row["page"] = link_field(r, "foreign_landing_url");
    rows.push_back(std::move(row));
  }
  return rows;
}

// Only the front of the queue is tested for age, so callers must pass times that do not go
// backwards. An event exactly `window_` old no longer counts, and a refused attempt is not
// recorded, so retrying does not prolong the wait.
bool RateWindow::try_take(std::chrono::steady_clock::time_point now) {
  while (!times_.empty() && now - times_.front() >= window_) times_.pop_front();
  if (times_.size() >= limit_) return false;
  times_.push_back(now);
  return true;
}

}  // namespace tvx::live::media
