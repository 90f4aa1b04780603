/*
 * Takes runs of actions, limits how many are in progress and walks each one through its steps, the
 * next starting after the previous has answered. The entry points build a job and hand it to
 * admit, which starts, parks or drops it; step then alternates with run_key or run_mc until finish
 * frees the slot and pulls in a parked job. Counters, queue and settings have no lock, so calls
 * and callbacks belong on the io_context thread. Callbacks hold a copy of alive_ and check it
 * before touching the runner, since an answer can arrive after its destruction.
 */
#include "live-helper/actions/action_runner.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "core/key_patterns.h"
#include "live-helper/events/steady_ms.h"

namespace tvx::live::actions {
namespace {

std::string quoted(const Action& a) { return "\"" + (a.name.empty() ? a.id : a.name) + "\""; }

// A reason not listed here passes through unchanged, so it still shows up in the log.
std::string key_reason_text(const std::string& reason) {
  if (reason == "timeout") return "ตัวเรียกใช้งานไม่ตอบ (timeout)";
  if (reason == "closed") return "ตัวเรียกใช้งานปิดไปแล้ว";
  if (reason == "busy") return "คิวกดปุ่มเต็ม";
  return reason;
}

}  // namespace

// The steps are raw pointers, so `keep` has to own what they point into for as long as the job
// lives. A preset replaced in mid-run is then freed only after the job is done with it.
struct ActionRunner::Job {
  std::shared_ptr<const void> keep;  // the preset (or the lone action) `steps` point into
  std::vector<const Action*> steps;
  std::size_t next = 0;
  std::string username;
  std::optional<std::string> first_error;
  Done done;
};

ActionRunner::ActionRunner(boost::asio::io_context& io, SendKeys keys, ServerTapClient& servertap, Log log)
    : io_(io), keys_(std::move(keys)), servertap_(servertap), log_(std::move(log)), rules_(compile_preset(nullptr)) {}

ActionRunner::~ActionRunner() { *alive_ = false; }

void ActionRunner::run(std::shared_ptr<const PresetRules> rules, Run run) {
  if (!rules || run.steps.empty()) return;
  auto job = std::make_shared<Job>();
  // Indices outside the preset are left out. If none remain, the empty job is still admitted and
  // its first step goes straight to finish.
  for (uint32_t i : run.steps) {
    if (i < rules->actions.size()) job->steps.push_back(&rules->actions[i]);
  }
  job->keep = std::move(rules);
  job->username = std::move(run.username);
  admit(std::move(job));
}

void ActionRunner::run_ids(const std::vector<std::string>& ids, const std::string& username) {
  auto job = std::make_shared<Job>();
  for (const auto& id : ids) {
    // The cap counts actions found, so unknown ids use up none of it; an id listed twice runs
    // twice.
    if (job->steps.size() >= bounds::kMaxStepsPerRun) break;
    if (const Action* a = rules_->find_action(id)) job->steps.push_back(a);
  }
  if (job->steps.empty()) return;
  job->keep = rules_;
  job->username = username;
  admit(std::move(job));
}

void ActionRunner::run_action(Action action, const std::string& username, Done done) {
  auto job = std::make_shared<Job>();
  auto owned = std::make_shared<const Action>(std::move(action));
  // The pointer is taken before `owned` is moved from; in the other order get() would return null.
  job->steps.push_back(owned.get());
  job->keep = std::move(owned);
  job->username = username;
  job->done = std::move(done);
  admit(std::move(job));
}

void ActionRunner::admit(std::shared_ptr<Job> job) {
  if (active_ < bounds::kMaxActiveRuns) {
    ++active_;
    // Posted even when a slot is free, so the caller gets control back before the first action
    // starts.
    boost::asio::post(io_, [this, alive = alive_, job = std::move(job)] {
      if (*alive) step(job);
    });
    return;
  }
  if (waiting_.size() < bounds::kMaxWaitingRuns) {
    waiting_.push_back(std::move(job));
    return;
  }
  report("warn", kRunsDropped);
  // A dropped job is still answered, with the drop text as its error, so a caller waiting on
  // `done` is not left hanging.
  if (job->done) job->done(std::string(kRunsDropped));
}

void ActionRunner::step(std::shared_ptr<Job> job) {
  if (job->next >= job->steps.size()) return finish(job);
  const Action& action = *job->steps[job->next++];
  Done after = [this, alive = alive_, job](std::optional<std::string> error) {
    if (!*alive) return;
    // A failure does not end the run: if the first and third of three actions fail, all three are
    // tried and `done` gets the first error.
    if (error && !job->first_error) job->first_error = std::move(error);
    // Posted, so a chain of instant answers never deepens the stack.
    boost::asio::post(io_, [this, alive, job] {
      if (*alive) step(job);
    });
  };
  if (action.kind == ActionKind::Key) {
    run_key(action, std::move(after));
  } else {
    run_mc(action, job->username, std::move(after));
  }
}

void ActionRunner::finish(const std::shared_ptr<Job>& job) {
  // The slot is given back before `done` runs, so a run started from inside that callback can use
  // it.
  --active_;
  if (job->done) job->done(job->first_error);
  while (active_ < bounds::kMaxActiveRuns && !waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    admit(std::move(next));
  }
}

void ActionRunner::run_key(const Action& a, Done done) {
  auto parsed = parse_key_pattern(a.command);
  if (auto* bad = std::get_if<PatternError>(&parsed)) {
    std::string text = "คำสั่งปุ่มของ Action " + quoted(a) + " ใช้ไม่ได้: " + bad->text;
    report("error", text);
    return done(std::move(text));
  }
  auto& keys = std::get<PatternKeys>(parsed);
  // Unknown keys only cause a warning while some combos remain, and those are still pressed. The
  // action fails when no combo is left.
  if (!keys.unknown.empty()) {
    std::string list;
    for (const auto& u : keys.unknown) list += (list.empty() ? "" : ", ") + u;
    report("warn", kUnknownKeys + list + " (Action " + quoted(a) + ")");
  }
  if (keys.combos.empty()) return done(std::string(kUnknownKeys) + quoted(a));
  stdio::KeyJob job;
  for (const auto& combo : keys.combos) job.combos.emplace_back(combo.begin(), combo.end());
  job.hold_ms = static_cast<uint64_t>(a.hold_ms);
  job.gap_ms = static_cast<uint64_t>(a.gap_ms);
  keys_(job, [this, alive = alive_, name = quoted(a), done = std::move(done)](stdio::KeyOutcome outcome) {
    if (!*alive) return;
    if (outcome.ok) return done(std::nullopt);
    std::string text = "กดปุ่มไม่สำเร็จ (Action " + name + "): " + key_reason_text(outcome.reason);
    report("error", text);
    done(std::move(text));
  });
}

void ActionRunner::run_mc(const Action& a, const std::string& username, Done done) {
  struct Lines {
    std::vector<McStep> steps;
    std::size_t next = 0;
    ServerTapSettings settings;
    std::string name;
    boost::asio::steady_timer timer;
    Done done;
    explicit Lines(boost::asio::io_context& io) : timer(io) {}
  };
  auto lines = std::make_shared<Lines>(io_);
  lines->steps = mc_steps(a.command, username, settings_.player_name);
  // A copy, so settings replaced while the lines run take effect from the next action, not between
  // two lines of this one.
  lines->settings = settings_;
  lines->name = quoted(a);
  lines->done = std::move(done);
  if (auto problem = servertap_url_problem(settings_.url)) {
    report("error", *problem);
    return lines->done(std::move(*problem));
  }
  // The function refers to itself through a weak pointer, because a strong one would form a cycle
  // that is never freed.
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, alive = alive_, lines, weak_next = std::weak_ptr<std::function<void()>>(next)] {
    auto self = weak_next.lock();
    if (!*alive || !self) return;
    if (lines->next >= lines->steps.size()) return lines->done(std::nullopt);
    const McStep& s = lines->steps[lines->next++];
    // An empty command marks a wait. mc_steps keeps to this by leaving out command lines that turn
    // out blank.
    if (s.command.empty()) {
      lines->timer.expires_after(std::chrono::milliseconds(s.delay_ms));
      lines->timer.async_wait([self](const boost::system::error_code& ec) {
        if (!ec) (*self)();
      });
      return;
    }
    servertap_.exec(lines->settings, s.command, [this, alive, lines, self](std::optional<std::string> error) {
      if (!*alive) return;
      if (!error) return (*self)();
      // The rest of this action's lines would meet the same fault; the run moves on.
      std::string text = *error + " (Action " + lines->name + ")";
      // Logged without the action's name, so one fault met by several actions is the same text to
      // report and is logged once per quiet period.
      report("error", *error);
      lines->done(std::move(text));
    });
  };
  // The chain keeps itself alive through the callbacks it has outstanding.
  lines->timer.expires_after(std::chrono::milliseconds(0));
  lines->timer.async_wait([next](const boost::system::error_code& ec) {
    if (!ec) (*next)();
  });
}

void ActionRunner::report(const std::string& type, const std::string& text) {
  const int64_t now = steady_ms();
  // Keyed by text alone. A text logged at 0 ms is held back at 9999 ms and logged again at 10000
  // ms; held-back repeats do not restart the period.
  if (const int64_t* last = last_logged_.find(text); last && now - *last < bounds::kRepeatLogQuietMs) return;
  last_logged_.touch(text) = now;
  log_(type, text);
}

}  // namespace tvx::live::actions
