/*
 * Wraps one SQLite connection. The query and exec calls go through run(), which takes a cached
 * statement, binds the arguments, steps it and copies the results into Row values, so they stay
 * valid when the statement is used again. A recursive mutex guards the connection and the cache,
 * and transaction() holds it for the whole callback. SQLite failures while preparing or stepping
 * are thrown as DbError.
 */
#include "devserver/db.h"

namespace tvx::dev {

// Doubles are cut toward zero (2.9 gives 2), and text or null reads as 0. An index out of range
// throws from at().
int64_t Row::i64(size_t i) const {
  const auto& v = cols.at(i);
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  if (auto d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

double Row::f64(size_t i) const {
  const auto& v = cols.at(i);
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto p = std::get_if<int64_t>(&v)) return static_cast<double>(*p);
  return 0;
}

std::string Row::text(size_t i) const {
  const auto& v = cols.at(i);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
  return {};
}

// Keeps null apart from an empty string, which text() would merge.
std::optional<std::string> Row::opt_text(size_t i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

Db::Db(const std::filesystem::path& file) {
  if (sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle that holds the message and must be closed. The
    // destructor does not run when the constructor throws, so that happens here.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + file.string() + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 10000);
  exec_script(
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Db::~Db() {
  // sqlite3_close refuses while prepared statements remain, so they are finalized first.
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

// The caller must hold mu_. The cache is keyed by the exact SQL text and is not trimmed, so
// changing values belong in the arguments, not in the text.
sqlite3_stmt* Db::prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK)
    throw DbError(std::string("prepare: ") + sqlite3_errmsg(db_) + " in " + sql);
  cache_.emplace(sql, st);
  return st;
}

Rows Db::run(const std::string& sql, const Value* args, size_t n, int64_t* changes) {
  std::lock_guard lock(mu_);
  sqlite3_stmt* st = prepare(sql);
  sqlite3_reset(st);
  // Bindings survive a reset; clearing them makes a parameter that is not passed this time null
  // instead of its previous value.
  sqlite3_clear_bindings(st);
  for (size_t i = 0; i < n; ++i) {
    int idx = static_cast<int>(i + 1);
    const Value& v = args[i];
    if (auto p = std::get_if<int64_t>(&v))
      sqlite3_bind_int64(st, idx, *p);
    else if (auto d = std::get_if<double>(&v))
      sqlite3_bind_double(st, idx, *d);
    else if (auto s = std::get_if<std::string>(&v))
      sqlite3_bind_text(st, idx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, idx);
  }
  Rows rows;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // The message is copied first because the reset may change the connection's error state.
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_reset(st);
      throw DbError("step: " + msg);
    }
    Row row;
    int cols = sqlite3_column_count(st);
    row.cols.reserve(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          row.cols.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st, c)));
          break;
        case SQLITE_FLOAT:
          row.cols.emplace_back(sqlite3_column_double(st, c));
          break;
        case SQLITE_NULL:
          row.cols.emplace_back(nullptr);
          break;
        default: {
          // Text and blobs both become std::string. Taking the byte count after the text call
          // gives the length of the converted text, and it keeps embedded NULs.
          const auto* p = sqlite3_column_text(st, c);
          int len = sqlite3_column_bytes(st, c);
          row.cols.emplace_back(std::string(reinterpret_cast<const char*>(p),
                                            static_cast<size_t>(len)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  if (changes) *changes = sqlite3_changes64(db_);
  sqlite3_reset(st);
  return rows;
}

Rows Db::query(const std::string& sql, std::initializer_list<Value> args) {
  return run(sql, args.begin(), args.size(), nullptr);
}

Rows Db::query_args(const std::string& sql, const std::vector<Value>& args) {
  return run(sql, args.data(), args.size(), nullptr);
}

std::optional<Row> Db::one(const std::string& sql, std::initializer_list<Value> args) {
  auto rows = query(sql, args);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int64_t Db::exec(const std::string& sql, std::initializer_list<Value> args) {
  int64_t changes = 0;
  run(sql, args.begin(), args.size(), &changes);
  return changes;
}

int64_t Db::exec_args(const std::string& sql, const std::vector<Value>& args) {
  int64_t changes = 0;
  run(sql, args.data(), args.size(), &changes);
  return changes;
}

// The id belongs to the connection, so another thread may insert between an exec and this call;
// run both inside transaction() to keep them together.
int64_t Db::last_insert_id() {
  std::lock_guard lock(mu_);
  return sqlite3_last_insert_rowid(db_);
}

void Db::exec_script(const std::string& sql) {
  std::lock_guard lock(mu_);
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError(msg);
  }
}

// Other threads' calls wait until fn is done and cannot slip into its transaction. SQLite does not
// nest BEGIN, so fn must not call transaction() again.
void Db::transaction(const std::function<void()>& fn) {
  std::lock_guard lock(mu_);
  // Outside the try, because a failed BEGIN leaves nothing to roll back.
  exec_script("BEGIN IMMEDIATE");
  try {
    fn();
    exec_script("COMMIT");
  } catch (...) {
    exec_script("ROLLBACK");
    throw;
  }
}

// user_version counts the steps already applied. With 2 stored and four steps known, steps[2] and
// steps[3] run and store 3 and 4. One transaction covers them all, so a throwing step leaves the
// old schema and number. New steps must be appended, since position identifies them.
void Db::migrate(const std::vector<std::function<void(Db&)>>& steps) {
  std::lock_guard lock(mu_);
  transaction([&] {
    auto row = one("PRAGMA user_version");
    int64_t have = row ? row->i64(0) : 0;
    if (have > static_cast<int64_t>(steps.size()))
      throw DbError("the database was written by a newer torvex-devserver (schema " +
                    std::to_string(have) + ")");
    for (size_t i = static_cast<size_t>(have); i < steps.size(); ++i) {
      steps[i](*this);
      exec_script("PRAGMA user_version=" + std::to_string(i + 1));
    }
  });
}

}  // namespace tvx::dev
