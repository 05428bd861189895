/*
 * Opens an existing SQLite file and lists, changes, adds and deletes the rows of its tables. Names
 * are looked up in the schema through columns() before they are quoted into a statement, while
 * values are bound. A typed sort order goes through parse_journal_order(), which turns it into the
 * schema's own spelling, as rows() compares names exactly. All calls share one connection, owned
 * by the object and closed with it; errors are read from that connection right after the call that
 * failed.
 */
#include "platform/journal_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "common/file_names.hpp"

namespace telk::platform {

namespace {

// Returns a view into the same text, so that text must outlive it. The casts are needed because
// isspace is undefined for negative char values.
std::string_view trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// SQLite may leave the handle null when an open fails, hence the fallback. Call it at once after
// the failure: the next call on the connection can replace the code and the message.
JournalError error_of(sqlite3* db) {
  return JournalError{db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN, db ? sqlite3_errmsg(db) : "cannot open"};
}

// Finalizes the statement on every way out of a function. Finalizing null does nothing, so a
// failed prepare needs no special case.
struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

std::optional<JournalOrder> parse_journal_order(std::string_view typed, const std::vector<std::string>& columns) {
  std::string_view t = trim(typed);
  JournalOrder order;
  for (const char* word : {"DESC", "ASC"}) {
    const size_t n = std::char_traits<char>::length(word);
    // The word counts only with white space before it, so a column called "Desc" or "Nodesc" keeps
    // its name. The size test comes first and keeps the index valid: in "n asc", 5 - 3 - 1 = 1 is
    // the space.
    if (t.size() > n && equals_ignore_case(t.substr(t.size() - n), word) &&
        std::isspace(static_cast<unsigned char>(t[t.size() - n - 1]))) {
      order.descending = word[0] == 'D';
      t = trim(t.substr(0, t.size() - n));
      break;
    }
  }
  // Done after the direction is taken off: "[Date] DESC" is first cut to "[Date]", then to "Date".
  // A column whose name ends in " desc" can be given in brackets, since the text then ends with
  // "]".
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  for (const std::string& c : columns)
    if (equals_ignore_case(c, t)) {
      order.column = c;
      return order;
    }
  return std::nullopt;
}

std::string quote_identifier(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::unique_ptr<JournalDatabase> JournalDatabase::open(const std::filesystem::path& path, OpenFailure& failure) {
  failure = {};
  std::error_code ec;
  // A folder exists but is no regular file, so it is reported as "not a file" with `missing` left
  // false. The error_code overloads keep these checks from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    failure.missing = !std::filesystem::exists(path, ec);
    failure.error = {SQLITE_CANTOPEN, failure.missing ? "file not found" : "not a file"};
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used. From here on d closes the handle on
  // each early return, also after a failed open, which can leave a handle too.
  std::unique_ptr<JournalDatabase> d(new JournalDatabase());
  d->path_ = path;
  // Never SQLITE_OPEN_CREATE: a wrong name must not leave an empty database behind.
  if (sqlite3_open_v2(path.c_str(), &d->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    failure.error = error_of(d->db_);
    return nullptr;
  }
  // A file that is no database is found out by its first read.
  Statement st;
  // st is declared after d and so is finalized before d closes the connection on failure.
  if (sqlite3_prepare_v2(d->db_, "SELECT count(*) FROM sqlite_schema", -1, &st.s, nullptr) != SQLITE_OK ||
      sqlite3_step(st.s) != SQLITE_ROW) {
    failure.error = error_of(d->db_);
    return nullptr;
  }
  return d;
}

// sqlite3_close refuses while statements are unfinalized; each method here finalizes its own
// before it returns.
JournalDatabase::~JournalDatabase() { sqlite3_close(db_); }

std::vector<std::string> JournalDatabase::columns(std::string_view table, JournalError* error) const {
  std::vector<std::string> out;
  Statement st;
  // table_xinfo takes the table name as a bound value.
  if (sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, &st.s, nullptr) != SQLITE_OK) {
    if (error) *error = error_of(db_);
    return out;
  }
  // The view need not end in a null byte, so its length is passed along.
  sqlite3_bind_text(st.s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st.s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
  if (out.empty() && error) *error = {SQLITE_ERROR, "no such table: " + std::string(table)};
  return out;
}

bool JournalDatabase::column_exists(std::string_view table, std::string_view column) const {
  const auto cols = columns(table);
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

bool JournalDatabase::rows(std::string_view table, const JournalOrder& order, std::vector<JournalRow>& out,
                           JournalError& error) const {
  out.clear();
  if (columns(table, &error).empty()) return false;
  // Needed although the name is quoted: SQLite can read a double-quoted name that matches no
  // column as a string literal, and the rows would then come back unsorted without an error.
  if (!column_exists(table, order.column)) {
    error = {SQLITE_ERROR, "no such column: " + order.column};
    return false;
  }
  // rowid comes first, so the table's own columns start at index 1 of the result. As the last sort
  // key it gives rows with equal values a fixed order.
  const std::string sql = "SELECT rowid, * FROM " + quote_identifier(table) + " ORDER BY " +
                          quote_identifier(order.column) + (order.descending ? " DESC" : " ASC") + ", rowid";
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    error = error_of(db_);
    return false;
  }
  int rc = 0;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    JournalRow r;
    r.rowid = sqlite3_column_int64(st.s, 0);
    const int n = sqlite3_column_count(st.s);
    for (int c = 1; c < n; ++c) {
      if (sqlite3_column_type(st.s, c) == SQLITE_NULL)
        r.values.emplace_back(std::nullopt);
      else
        r.values.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.s, c)),
                                          static_cast<size_t>(sqlite3_column_bytes(st.s, c))));
    }
    out.push_back(std::move(r));
  }
  // The loop also ends on an error. `out` then still holds the rows read so far, so use it only
  // when the result is true.
  if (rc != SQLITE_DONE) {
    error = error_of(db_);
    return false;
  }
  return true;
}

bool JournalDatabase::update(std::string_view table, int64_t rowid, std::string_view column,
                             const std::optional<std::string>& value, JournalError& error) {
  if (!column_exists(table, column)) {
    error = {SQLITE_ERROR, "no such column: " + std::string(column)};
    return false;
  }
  const std::string sql =
      "UPDATE " + quote_identifier(table) + " SET " + quote_identifier(column) + " = ?1 WHERE rowid = ?2";
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    error = error_of(db_);
    return false;
  }
  if (value)
    sqlite3_bind_text(st.s, 1, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(st.s, 1);
  sqlite3_bind_int64(st.s, 2, rowid);
  // A rowid that matches no row also ends in SQLITE_DONE: true means that the statement ran, not
  // that a row was changed.
  if (sqlite3_step(st.s) != SQLITE_DONE) {
    error = error_of(db_);
    return false;
  }
  return true;
}

int64_t JournalDatabase::insert_empty(std::string_view table, JournalError& error) {
  if (columns(table, &error).empty()) return 0;
  const std::string sql = "INSERT INTO " + quote_identifier(table) + " DEFAULT VALUES";
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK || sqlite3_step(st.s) != SQLITE_DONE) {
    error = error_of(db_);
    return 0;
  }
  // The rowid is remembered per connection, so it must be read before another insert on db_.
  return sqlite3_last_insert_rowid(db_);
}

bool JournalDatabase::remove(std::string_view table, int64_t rowid, JournalError& error) {
  // Checked first so that an unknown table is reported as "no such table" before any statement is
  // built.
  if (columns(table, &error).empty()) return false;
  const std::string sql = "DELETE FROM " + quote_identifier(table) + " WHERE rowid = ?1";
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    error = error_of(db_);
    return false;
  }
  sqlite3_bind_int64(st.s, 1, rowid);
  if (sqlite3_step(st.s) != SQLITE_DONE) {
    error = error_of(db_);
    return false;
  }
  return true;
}

}  // namespace telk::platform
