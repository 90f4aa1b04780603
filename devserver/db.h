#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tvx::dev {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

struct Row {
  std::vector<Value> cols;
  bool is_null(size_t i) const { return std::holds_alternative<std::nullptr_t>(cols.at(i)); }
  int64_t i64(size_t i) const;
  double f64(size_t i) const;
  std::string text(size_t i) const;  // null → ""
  std::optional<std::string> opt_text(size_t i) const;
};
using Rows = std::vector<Row>;

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One SQLite connection in WAL mode. Every statement is prepared once and bound with
// parameters; calls are serialised by a recursive mutex so a transaction may nest calls.
class Db {
 public:
  explicit Db(const std::filesystem::path& file);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Rows query(const std::string& sql, std::initializer_list<Value> args = {});
  std::optional<Row> one(const std::string& sql, std::initializer_list<Value> args = {});
  // Runs a statement; answers the number of changed rows.
  int64_t exec(const std::string& sql, std::initializer_list<Value> args = {});
  int64_t exec_args(const std::string& sql, const std::vector<Value>& args);
  Rows query_args(const std::string& sql, const std::vector<Value>& args);
  int64_t last_insert_id();
  void exec_script(const std::string& sql);

  // Runs `fn` inside BEGIN IMMEDIATE … COMMIT (rolled back when it throws).
  void transaction(const std::function<void()>& fn);

  // Applies the migrations this program knows that the file has not seen yet.
  void migrate(const std::vector<std::function<void(Db&)>>& steps);

 private:
  sqlite3_stmt* prepare(const std::string& sql);
  Rows run(const std::string& sql, const Value* args, size_t n, int64_t* changes);

  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;
  std::map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace tvx::dev
