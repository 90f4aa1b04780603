/*
 * Holds the decisions of the updater as functions over text, numbers and lists; disk, clock and
 * process state come in as arguments. Version handling rests on parts_of: what it parses is valid,
 * and comparison works on its numbers. The update document and the pending mark are parsed without
 * exceptions, and each member's type is tested before its value is taken.
 */
#include "host/update/update_rules.h"

#include <algorithm>

#include "core/json.h"
#include "host/games/release_manifest.h"

namespace tvx::update {
namespace {

constexpr size_t kMaxParts = 4;
// Nine digits give at most 999999999, which fits a 32-bit long, so the sum in parts_of cannot
// overflow.
constexpr size_t kMaxDigits = 9;

// "v1.10.0" gives {1, 10, 0}. Empty parts are refused, so "1..2" and "1." fail, as does a fifth
// number.
std::optional<std::vector<long>> parts_of(std::string_view v) {
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  std::vector<long> out;
  if (v.empty()) return std::nullopt;
  while (true) {
    size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    if (part.empty() || part.size() > kMaxDigits) return std::nullopt;
    long n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    out.push_back(n);
    if (out.size() > kMaxParts) return std::nullopt;
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

const json& member(const json& obj, const char* key) { return games::member_or_null(obj, key); }

}  // namespace

bool version_ok(std::string_view version) { return parts_of(version).has_value(); }

std::string plain_version(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return std::string(version);
}

// The shorter version is padded with zeros, so 1.2 equals 1.2.0. Text that does not parse has no
// parts and compares as zero, so check it with version_ok first.
int compare_versions(std::string_view a, std::string_view b) {
  auto pa = parts_of(a).value_or(std::vector<long>{});
  auto pb = parts_of(b).value_or(std::vector<long>{});
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string endpoint_for(std::string_view endpoint_template, std::string_view current) {
  static constexpr std::string_view kSlot = "{{current_version}}";
  std::string out(endpoint_template);
  // The search goes on behind the inserted text, so a replacement is never itself searched.
  for (size_t at = out.find(kSlot); at != std::string::npos; at = out.find(kSlot, at + current.size()))
    out.replace(at, kSlot.size(), current);
  return out;
}

std::variant<Offer, std::string> parse_update_document(std::string_view body,
                                                       std::string_view platform_key) {
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::string("the update document is not valid JSON");
  const json& version = member(doc, "version");
  if (!version.is_string() || !version_ok(version.get<std::string>()))
    return std::string("the update document has no valid version");
  const json& entry = member(member(doc, "platforms"), std::string(platform_key).c_str());
  if (!entry.is_object())
    return "the update document has no package for " + std::string(platform_key);
  const json& url = member(entry, "url");
  if (!url.is_string() || url.get<std::string>().rfind("https://", 0) != 0)
    return std::string("the update package address must use https");
  const json& signature = member(entry, "signature");
  if (!signature.is_string() || signature.get<std::string>().empty())
    return std::string("the update document has no signature for the package");
  Offer offer;
  // Without the "v", the same version always names the same folder and matches the refused mark.
  offer.version = plain_version(version.get<std::string>());
  if (const json& notes = member(doc, "notes"); notes.is_string()) offer.notes = notes.get<std::string>();
  offer.url = url.get<std::string>();
  offer.signature = signature.get<std::string>();
  return offer;
}

std::string PendingMark::to_text() const {
  return json{{"target", target}, {"previous", previous}, {"attemptPid", attempt_pid},
              {"attemptAt", attempt_at}}
      .dump();
}

std::optional<PendingMark> PendingMark::parse(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  PendingMark mark;
  const json &target = member(doc, "target"), &previous = member(doc, "previous"),
             &pid = member(doc, "attemptPid"), &at = member(doc, "attemptAt");
  if (!target.is_string() || !previous.is_string() || !pid.is_number_integer() ||
      !at.is_number_integer())
    return std::nullopt;
  mark.target = target.get<std::string>();
  mark.previous = previous.get<std::string>();
  // Both texts become folder names, and one of them may be deleted, so separators and ".." must
  // not get through. An empty previous is allowed and means there is nothing to go back to.
  if (!version_ok(mark.target) || (!mark.previous.empty() && !version_ok(mark.previous)))
    return std::nullopt;
  mark.attempt_pid = pid.get<int>();
  mark.attempt_at = at.get<int64_t>();
  return mark;
}

// With a limit of 60 and an attempt at 1000, a second start at 1030 runs normally while the trial
// process lives. At 1060 the limit is reached and it rolls back; if the process is gone, it rolls
// back at once.
StartAction decide_start(const std::optional<PendingMark>& mark, std::string_view running,
                         int64_t now, bool attempt_running, int64_t ready_limit_seconds) {
  // Only the version on trial judges the trial: an older copy started by hand leaves it alone.
  if (!mark || running.empty() || running != mark->target) return StartAction::Run;
  if (mark->attempt_pid == 0) return StartAction::ClaimAttempt;
  // A second start while the trial is still coming up is handed to it as usual.
  if (attempt_running && now - mark->attempt_at < ready_limit_seconds) return StartAction::Run;
  return mark->previous.empty() ? StartAction::Run : StartAction::RollBack;
}

// Keeping 1.4.0 and 1.3.0, a list of 1.2.0, 1.3.0, 1.4.0, .unpack-1.5.0 and notes yields 1.2.0 and
// .unpack-1.5.0. Names that are neither versions nor dotted stay.
std::vector<std::string> folders_to_remove(const std::vector<std::string>& names,
                                           const std::set<std::string>& keep) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (keep.count(name)) continue;
    if (version_ok(name) || (name.size() > 1 && name[0] == '.' && name != ".."))
      out.push_back(name);
  }
  return out;
}

}  // namespace tvx::update
