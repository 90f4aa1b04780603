#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tvx::update {

// A launcher version: one to four dot-separated numbers (a leading "v" is tolerated). The
// same text names the version's program folder, so nothing else is accepted.
bool version_ok(std::string_view version);
// Orders two valid versions numerically (1.10.0 > 1.9.0; 1.2 == 1.2.0): <0, 0 or >0.
int compare_versions(std::string_view a, std::string_view b);
// The version without leading "v"s.
std::string plain_version(std::string_view version);

// The update document's address with the running version in place of {{current_version}}.
std::string endpoint_for(std::string_view endpoint_template, std::string_view current);

// What the update document offers for this platform.
struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Reads the update document: an offer, or the text the check fails with. Whether the offer is
// newer than the running version is the caller's question.
std::variant<Offer, std::string> parse_update_document(std::string_view body,
                                                       std::string_view platform_key);

// The pending mark written when a new version is switched in, until that version confirms that
// its window came up.
struct PendingMark {
  std::string target;    // the version switched to
  std::string previous;  // the version to go back to
  int attempt_pid = 0;   // the process that started as `target`; 0 = not started yet
  int64_t attempt_at = 0;

  std::string to_text() const;
  static std::optional<PendingMark> parse(std::string_view text);
};

enum class StartAction {
  Run,         // nothing to do
  ClaimAttempt,  // this start is the new version's trial: record it, confirm when the window is up
  RollBack,    // the trial failed: switch back to `previous` and run that instead
};

// Decides what a start does with a pending mark. `running` is the version folder this process
// runs from (empty when not started from the installed layout); `attempt_running` tells whether
// the recorded trial process still exists.
StartAction decide_start(const std::optional<PendingMark>& mark, std::string_view running,
                         int64_t now, bool attempt_running, int64_t ready_limit_seconds);

// The folders under versions/ that go once a version is confirmed: every version except the
// kept ones, and leftovers of interrupted downloads and unpacks (names starting with ".").
std::vector<std::string> folders_to_remove(const std::vector<std::string>& names,
                                           const std::set<std::string>& keep);

}  // namespace tvx::update
