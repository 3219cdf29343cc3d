#pragma once
// LocalStorage::StorageManager: the page's database of string items, over the engine's local
// storage module (stage::LocalStore::shared(), one database file, table "data").
//
// GL thread only (script commands). Texts are C strings: an item's text ends at its first NUL.

namespace LocalStorage {

class StorageManager {
  public:
    StorageManager() = delete;

    // Opens the database file at path (created when missing). False when it is open already
    // (it stays open as it was), for a null or empty path, or when the file cannot be opened.
    static bool Init(const char* path);
    // Closes the database; nothing when it is closed.
    static void Free();
    // Stores value under key; a null value stores the empty text (which reads back as null).
    // False when closed, for a null key, or when the write fails.
    static bool SetItem(const char* key, const char* value);
    // The text under key; null when missing, empty, closed or for a null key. The text stays
    // valid until the next call of this class.
    static const char* GetItem(const char* key);
    // Deletes the item (a missing one is fine). False when closed, for a null key, or on failure.
    static bool RemoveItem(const char* key);
    // Every key as a JSON array of strings in key order ("[]" when none); null when closed.
    // Valid until the next call of this class.
    static const char* GetAllKeys();
};

}  // namespace LocalStorage
