/*
 * Stores string pairs in one SQLite table through four statements prepared once in open() and
 * reused by each call. The item methods bind, step and leave the reset to a guard object; while
 * the store is closed they return false or no value. close() finalizes the statements before the
 * connection, and the store can then be opened again.
 */
#include "engine/local_store.h"

#include <json/value.h>
#include <json/writer.h>

#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "stage";

// Resets a statement for its next use whatever happened in this one.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset() {
        // Reset ends the statement's hold on the database, which matters when getItem() stops at
        // its first row. It does not clear bound values, so those are dropped separately.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // The explicit length keeps NUL bytes inside the text, and SQLITE_TRANSIENT makes SQLite take
    // its own copy.
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // The pointer is fetched before the size, the order SQLite advises. It lasts only until the
    // next step or reset, so the bytes are copied into a string; a null pointer becomes an empty
    // one.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

}  // namespace

LocalStore& LocalStore::shared() {
    // The object is never deleted, so it stays usable while other statics are destroyed. Its
    // destructor does not run at exit; an orderly close needs a call to close().
    static LocalStore* store = new LocalStore();
    return *store;
}

LocalStore::~LocalStore() {
    close();
}

bool LocalStore::prepare(sqlite3_stmt*& statement, const char* sql) {
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::open(): cannot prepare \"%s\": %s", sql,
                           sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool LocalStore::open(const std::string& path) {
    // A second open() fails and leaves the current database in use.
    if (db_ != nullptr || path.empty()) {
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::open(): cannot open %s: %s", path.c_str(),
                           db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // as well. Closing a null one does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Another process holding the file (a host restarting the runtime) gets a moment to let go.
    sqlite3_busy_timeout(db_, 2000);
    char* error = nullptr;
    // With FULL, the write-ahead log is synced at each commit, so a stored item survives power
    // loss at the cost of slower writes. The table has to exist before the statements below are
    // prepared, because preparing checks its name.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT);";
    if (sqlite3_exec(db_, setup, nullptr, nullptr, &error) != SQLITE_OK ||
        !prepare(set_, "REPLACE INTO data(key, value) VALUES(?1, ?2)") ||
        !prepare(get_, "SELECT value FROM data WHERE key = ?1") ||
        !prepare(remove_, "DELETE FROM data WHERE key = ?1") ||
        !prepare(keys_, "SELECT key FROM data ORDER BY key")) {
        // Set only when sqlite3_exec() fails; prepare() logs its own failures. The message is
        // SQLite's memory and is freed here.
        if (error != nullptr) {
            platform::logWrite(platform::LogPriority::Error, kTag,
                               "stage::LocalStore::open(): cannot set up %s: %s", path.c_str(),
                               error);
            sqlite3_free(error);
        }
        finalizeStatements();
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    path_ = path;
    return true;
}

void LocalStore::finalizeStatements() {
    // sqlite3_close() refuses to close a connection that still has statements. Finalizing null is
    // allowed, so this also works after open() prepared only some of them.
    for (sqlite3_stmt** statement : {&set_, &get_, &remove_, &keys_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

void LocalStore::close() {
    if (db_ == nullptr) {
        return;
    }
    finalizeStatements();
    sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
}

bool LocalStore::setItem(const std::string& key, const std::string& value) {
    if (db_ == nullptr) {
        return false;
    }
    // Declared before the first bind, so the reset happens on each return path, and after the
    // error text has been read for the log.
    StatementReset reset{set_};
    // The key is the primary key, so REPLACE overwrites an earlier value instead of adding a row.
    // The statement yields no rows, so success is SQLITE_DONE.
    if (!bindText(set_, 1, key) || !bindText(set_, 2, value) || sqlite3_step(set_) != SQLITE_DONE) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::setItem(): cannot store: %s", sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

std::optional<std::string> LocalStore::getItem(const std::string& key) {
    if (db_ == nullptr) {
        return std::nullopt;
    }
    StatementReset reset{get_};
    if (!bindText(get_, 1, key)) {
        return std::nullopt;
    }
    const int step = sqlite3_step(get_);
    // The result is copied before the guard resets the statement. A stored empty string comes back
    // as a value, while an unknown key gives no value and logs nothing.
    if (step == SQLITE_ROW) {
        return columnText(get_, 0);
    }
    if (step != SQLITE_DONE) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::getItem(): cannot read: %s", sqlite3_errmsg(db_));
    }
    return std::nullopt;
}

bool LocalStore::removeItem(const std::string& key) {
    if (db_ == nullptr) {
        return false;
    }
    StatementReset reset{remove_};
    // Deleting an unknown key also ends in SQLITE_DONE, so it returns true.
    if (!bindText(remove_, 1, key) || sqlite3_step(remove_) != SQLITE_DONE) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::removeItem(): cannot delete: %s",
                           sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

std::optional<std::string> LocalStore::allKeysJson() {
    if (db_ == nullptr) {
        return std::nullopt;
    }
    StatementReset reset{keys_};
    Json::Value keys(Json::arrayValue);
    int step;
    while ((step = sqlite3_step(keys_)) == SQLITE_ROW) {
        const std::string key = columnText(keys_, 0);
        // Passing begin and end keeps keys with NUL bytes whole.
        keys.append(Json::Value(key.data(), key.data() + key.size()));
    }
    // The loop also stops on an error. Checking the last step keeps a partial list from passing as
    // the full one.
    if (step != SQLITE_DONE) {
        platform::logWrite(platform::LogPriority::Error, kTag,
                           "stage::LocalStore::allKeysJson(): cannot read the keys: %s",
                           sqlite3_errmsg(db_));
        return std::nullopt;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, keys);
}

}  // namespace stage
