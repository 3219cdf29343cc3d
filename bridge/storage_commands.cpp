// Script commands of the page's key/value storage. Recognised now; they drive the storage
// once it exists.

#include "bridge/detail/builtin_commands.h"

namespace bridge::detail {

void storageMset(const Json::Value&, std::string&) {}
void storageMgetOrMexists(const Json::Value&, std::string&) {}
void storageClear(const Json::Value&, std::string&) {}
void localStorageInit(const Json::Value&, std::string&) {}
void localStorageFree(const Json::Value&, std::string&) {}
void localStorageSetItem(const Json::Value&, std::string&) {}
void localStorageGetItem(const Json::Value&, std::string&) {}
void localStorageRemoveItem(const Json::Value&, std::string&) {}
void localStorageGetAllKeys(const Json::Value&, std::string&) {}

}  // namespace bridge::detail
