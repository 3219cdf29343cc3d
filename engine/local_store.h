#pragma once
// The engine's local storage module: string values under string keys in one sqlite3 database
// file, table "data" (key TEXT PRIMARY KEY, value TEXT). Every statement binds its texts as
// parameters; no key or value ever becomes part of SQL text.
//
// Durability: the database runs in write-ahead-log mode with full synchronisation, so an item
// whose setItem returned true survives the process being killed (and the machine losing
// power) at any later moment; a killed write leaves the previous value.
//
// Texts are byte strings (UTF-8 expected, stored unchanged; embedded NUL bytes are kept).
// One thread at a time (the engine's GL thread); the one instance the runtime uses is shared().

#include <sqlite3.h>

#include <optional>
#include <string>

namespace stage {

class LocalStore {
  public:
    static LocalStore& shared();

    LocalStore() = default;
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // Opens (creating when missing) the database file at path and its table. False when a
    // database is open already (it stays open), for an empty path, or when the file cannot be
    // opened as a database (logged).
    bool open(const std::string& path);
    // Closes the database; nothing when none is open.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // The path given to the open database ("" when closed).
    const std::string& path() const { return path_; }

    // Stores value under key, replacing any previous value, in one committed transaction.
    // False when closed or when the write fails (the previous value stays).
    bool setItem(const std::string& key, const std::string& value);
    // The value under key; nullopt when there is none or the store is closed.
    std::optional<std::string> getItem(const std::string& key);
    // Deletes the item (a missing key is fine). False when closed or on failure.
    bool removeItem(const std::string& key);
    // Every key as a JSON array of strings in byte order of the keys ("[]" when empty); nullopt
    // when closed or when the keys cannot be read.
    std::optional<std::string> allKeysJson();

  private:
    bool prepare(sqlite3_stmt*& statement, const char* sql);
    void finalizeStatements();

    sqlite3* db_ = nullptr;
    std::string path_;
    sqlite3_stmt* set_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* keys_ = nullptr;
};

}  // namespace stage
