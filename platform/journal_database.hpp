// The observing journal's database: one SQLite file holding the table of observations. The file is opened, never
// created (a missing file is reported as such, so that the user can name another). Every value goes through bound
// parameters; table and column names come only from the database's own schema and are quoted by us, so no text
// typed by a user is ever pasted into SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;

namespace telk::platform {

// A failure of the database engine: its result code and description.
struct JournalError {
  int code = 0;
  std::string description;
};

// A row of a table: its rowid and its values as text (nullopt for NULL).
struct JournalRow {
  int64_t rowid = 0;
  std::vector<std::optional<std::string>> values;
};

// A sort order chosen from a table's columns.
struct JournalOrder {
  std::string column;  // exactly as the schema names it
  bool descending = false;
};

// The order a user typed ("Date", "[Date] DESC", " n asc "): trimmed, one trailing ASC or DESC (any case) taken
// off, one pair of [ ] removed; the rest must equal one of `columns` without regard to case. Nothing otherwise.
std::optional<JournalOrder> parse_journal_order(std::string_view typed, const std::vector<std::string>& columns);

// A name quoted as an SQL identifier ("a""b" for a"b).
std::string quote_identifier(std::string_view name);

class JournalDatabase {
 public:
  // Opens an existing database file for reading and writing. A missing file fails with `missing` set; a file that
  // is no database fails on its first read (open() reads the schema to find out).
  struct OpenFailure {
    bool missing = false;
    JournalError error;
  };
  static std::unique_ptr<JournalDatabase> open(const std::filesystem::path& path, OpenFailure& failure);
  ~JournalDatabase();
  JournalDatabase(const JournalDatabase&) = delete;
  JournalDatabase& operator=(const JournalDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The column names of `table` in schema order; empty (with the error) when the table does not exist.
  std::vector<std::string> columns(std::string_view table, JournalError* error = nullptr) const;
  // Every row of `table` in `order`. False with the error on failure.
  bool rows(std::string_view table, const JournalOrder& order, std::vector<JournalRow>& out, JournalError& error) const;
  // Sets one value (an empty optional stores NULL) of the row with `rowid`.
  bool update(std::string_view table, int64_t rowid, std::string_view column, const std::optional<std::string>& value,
              JournalError& error);
  // Appends a row of NULLs (the table's defaults) and returns its rowid, or 0 with the error.
  int64_t insert_empty(std::string_view table, JournalError& error);
  bool remove(std::string_view table, int64_t rowid, JournalError& error);

 private:
  JournalDatabase() = default;
  bool column_exists(std::string_view table, std::string_view column) const;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

}  // namespace telk::platform
