// Key/value storage against its bare references, in one directory of the working directory's
// file system: SetItem/GetItem through the script command entry beside raw sqlite3 prepared
// statements on the same schema and pragmas, and storageSet/storageGet of 1 KB and 64 KB
// beside a bare write, fsync, rename and a bare read of the same file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/ratio_main.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/file_utils.h"
#include "host/moxhost/storage_directory.h"
#include "platform/host_calls.h"

namespace {

namespace fs = std::filesystem;

// Times single storage operations beside bare counterparts that handle payloads of the same size,
// then prints the quotients. The benchmarks share one Workspace, built by the first call to
// workspace(), which creates the directory, installs the host-call handler and sends the init
// command; main deletes it after the runs. Inputs are prepared before the timed loops, so an
// iteration holds one operation. The names given to runWithRatios must match the registered
// function plus its argument, such as "BM_StorageSet/1024", because a pair with a name that did
// not run is left out.
constexpr int kKeys = 64;
// Both the commands and the raw statements store this value, so their payloads match. Plain
// letters need no escaping inside the command text.
const std::string kItemValue(200, 'v');

// The directory every benchmark works in, removed at exit.
struct Workspace {
    Workspace() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "bench-storage-XXXXXX";
        root = fs::absolute(::mkdtemp(pattern)).string();
        storage = std::make_unique<moxhost::StorageDirectory>(root + "/files");
        storage->createIfNeeded();
        stage::FileUtils::instance().setWritablePath(root);
        // The handler captures this, so it must not outlive the Workspace; the destructor installs
        // an empty one before the members go.
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            std::string result;
            // Callbacks are accepted and dropped.
            found = storage->answer(call, result) || call.method == "callCallback";
            return result;
        });
        WebViewBridge::callFromJavaScript("localStorageInit{}");
    }
    // The free command is sent while the handler can still answer, and the directory is removed
    // last.
    ~Workspace() {
        WebViewBridge::callFromJavaScript("localStorageFree{}");
        platform::HostCalls::setHandler({});
        // The error_code overload reports failure without a filesystem exception, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
    std::unique_ptr<moxhost::StorageDirectory> storage;
};

// Built on first use and held by a pointer, so nothing destroys it automatically at exit. After
// main deletes it the reference dangles, so no later call is allowed.
Workspace& workspace() {
    static Workspace* w = new Workspace();
    return *w;
}

// Key 3 gives localStorageSetItem{"key":"k3","value":"vvv...","callback":1}, with 200 v's in the
// value.
std::string setItemCommand(int key) {
    return "localStorageSetItem{\"key\":\"k" + std::to_string(key) + "\",\"value\":\"" +
           kItemValue + "\",\"callback\":1}";
}

void BM_SetItemCommand(benchmark::State& state) {
    workspace();
    // Built up front so that string concatenation stays out of the measured time.
    std::string commands[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        commands[i] = setItemCommand(i);
    }
    int i = 0;
    for (auto _ : state) {
        WebViewBridge::callFromJavaScript(commands[i++ % kKeys].c_str());
    }
}
BENCHMARK(BM_SetItemCommand);

void BM_GetItemCommand(benchmark::State& state) {
    workspace();
    std::string commands[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        // Each key is set before the loop, so the timed gets ask for keys that were already
        // written.
        WebViewBridge::callFromJavaScript(setItemCommand(i).c_str());
        commands[i] = "localStorageGetItem{\"key\":\"k" + std::to_string(i) + "\",\"callback\":1}";
    }
    int i = 0;
    for (auto _ : state) {
        WebViewBridge::callFromJavaScript(commands[i++ % kKeys].c_str());
    }
}
BENCHMARK(BM_GetItemCommand);

// The reference: the same table and pragmas through sqlite3 directly.
struct RawDatabase {
    RawDatabase() {
        sqlite3_open((workspace().root + "/raw.db").c_str(), &db);
        // No transaction is opened explicitly, so each put commits by itself, and in WAL mode
        // synchronous=FULL syncs the log at every commit.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "REPLACE INTO data(key, value) VALUES(?1, ?2)", -1, &set, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key = ?1", -1, &get, nullptr);
    }
    ~RawDatabase() {
        // Statements are finalized first because sqlite3_close refuses to close a connection that
        // still has any.
        sqlite3_finalize(set);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
    void put(const std::string& key) {
        // SQLITE_STATIC makes sqlite keep the pointer without copying, so the key and value must
        // stay unchanged until the step is done.
        sqlite3_bind_text(set, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(set, 2, kItemValue.data(), static_cast<int>(kItemValue.size()),
                          SQLITE_STATIC);
        sqlite3_step(set);
        // Without the reset, binding the next key to the stepped statement would fail.
        sqlite3_reset(set);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* get = nullptr;
};

void BM_RawSqliteSet(benchmark::State& state) {
    RawDatabase raw;
    std::string keys[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        keys[i] = "k" + std::to_string(i);
    }
    int i = 0;
    for (auto _ : state) {
        // The index runs from k0 to k63 and wraps, so from the 65th iteration on every put
        // replaces an existing row.
        raw.put(keys[i++ % kKeys]);
    }
}
BENCHMARK(BM_RawSqliteSet);

void BM_RawSqliteGet(benchmark::State& state) {
    RawDatabase raw;
    std::string keys[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        keys[i] = "k" + std::to_string(i);
        raw.put(keys[i]);
    }
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string& key = keys[i++ % kKeys];
        sqlite3_bind_text(raw.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(raw.get) == SQLITE_ROW) {
            // The length has to be read before the reset; each row found adds 200.
            bytes += static_cast<size_t>(sqlite3_column_bytes(raw.get, 0));
        }
        sqlite3_reset(raw.get);
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_RawSqliteGet);

void BM_StorageSet(benchmark::State& state) {
    workspace();
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    for (auto _ : state) {
        PlatformBridge::storageSet("item", text.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageSet)->Arg(1024)->Arg(65536);

void BM_BareWriteFsyncRename(benchmark::State& state) {
    const std::string path = workspace().root + "/bare";
    const std::string temporary = path + ".tmp";
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    for (auto _ : state) {
        // The rename takes the temporary name away, so each iteration creates the file anew;
        // O_TRUNC covers one left behind by an interrupted run.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), path.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareWriteFsyncRename)->Arg(1024)->Arg(65536);

void BM_StorageGet(benchmark::State& state) {
    workspace();
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    PlatformBridge::storageSet("item", text.c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        size_t size = 0;
        char* data = PlatformBridge::storageGet("item", &size);
        // A null or wrongly sized result ends the loop, so a failed read is not reported as a
        // time.
        if (data == nullptr || size != text.size()) {
            state.SkipWithError("storageGet read a different size");
            break;
        }
        // Touches one byte in the middle, index 512 of 1,024, so the returned data is really used.
        bytes += static_cast<unsigned char>(data[size / 2]);
        std::free(data);
    }
    // Not DoNotOptimize(pointer): GCC miscompiles its "+m,r" form on a pointer lvalue.
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageGet)->Arg(1024)->Arg(65536);

void BM_BareRead(benchmark::State& state) {
    const std::string path = workspace().root + "/bare-read";
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // Allocated and freed in every iteration, as BM_StorageGet also frees a fresh buffer each
        // time.
        char* data = static_cast<char*>(std::malloc(text.size() + 1));
        benchmark::DoNotOptimize(std::fread(data, 1, text.size(), file));
        std::fclose(file);
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareRead)->Arg(1024)->Arg(65536);

}  // namespace

int main(int argc, char** argv) {
    const int status = mox::bench::runWithRatios(
        argc, argv,
        {
            {"SetItem command over raw sqlite3", "BM_SetItemCommand", "BM_RawSqliteSet"},
            {"GetItem command over raw sqlite3", "BM_GetItemCommand", "BM_RawSqliteGet"},
            {"storageSet 1 KB over write-fsync-rename", "BM_StorageSet/1024",
             "BM_BareWriteFsyncRename/1024"},
            {"storageSet 64 KB over write-fsync-rename", "BM_StorageSet/65536",
             "BM_BareWriteFsyncRename/65536"},
            {"storageGet 1 KB over bare read", "BM_StorageGet/1024", "BM_BareRead/1024"},
            {"storageGet 64 KB over bare read", "BM_StorageGet/65536", "BM_BareRead/65536"},
        });
    // Runs the teardown before static objects are destroyed. If no benchmark asked for the
    // workspace, for instance under a filter, this call builds one and removes it at once.
    delete &workspace();
    return status;
}
