/*
 * Tests the registry store, which keeps keys and typed values in an SQLite database file given
 * together with its root. The cases cover value kinds, key and value names that match in any case
 * but keep their stored spelling, all-or-nothing batches, subtree deletion, file and folder modes
 * per root, and recovery after a writer dies mid-transaction. Paths use backslashes, and a
 * trailing backslash still finds the key.
 */
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/Errors.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
protected:
    // sandbox must stay declared before store, whose initialiser reads sandbox.Root(), because
    // members are built in declaration order.
    test::TestSandbox sandbox;
    RegistryStore store{RegRoot::CurrentUser, sandbox.Root() / "store" / "registry.db"};
};

// Returns the permission bits, including the setuid, setgid and sticky bits, or 0 when stat fails,
// so a missing path never matches an expected mode.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777u) : 0u;
}

TEST_F(RegistryStoreTest, ValueKindsAreKeptAsWritten) {
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"Text", RegValue::String("Gr\xC3\xBC\xC3\x9F"
                                  "e \xF0\x9F\x98\x80")},
        {"", RegValue::String("")}, // the default value of a key
        {"Expand", RegValue::ExpandString("%HOME%/x")},
        {"DWord", RegValue::DWord(0xFFFFFFFFu)},
        {"QWord", RegValue::QWord(0xFFFFFFFFFFFFFFFFull)},
        {"Binary", RegValue::Binary({0, 1, 0, 0xFF})},
        {"Empty", RegValue::Binary({})},
    };
    for (const auto& [name, value] : values) {
        store.SetValue("Software\\Kinds", name, value);
    }
    for (const auto& [name, value] : values) {
        // Each value is looked up in lower case with a trailing backslash, yet it comes back
        // exactly as written.
        EXPECT_EQ(store.GetValue("software\\kinds\\", name), value) << name;
    }
    // Listed in the order they were first written; replacing keeps place and original name.
    store.SetValue("Software\\Kinds", "TEXT", RegValue::DWord(1));
    const auto listed = store.ListValues("Software\\Kinds");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), values.size());
    EXPECT_EQ(listed->front(), std::make_pair(std::string("Text"), RegValue::DWord(1)));
    // Index 0 was replaced above, so the comparison starts at 1.
    for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_EQ((*listed)[i], values[i]);
    }
}

TEST_F(RegistryStoreTest, NamesFoldCaseBeyondAscii) {
    store.SetValue("\xC3\x84NDERN\\\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\\\xD0\x9F\xD0\xA0\xD0\x98", "V",
                   RegValue::DWord(1)); // ÄNDERN\ΣΟΦΙΑ\ПРИ
    EXPECT_TRUE(
        store.KeyExists("\xC3\xA4ndern\\\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\\\xD0\xBF\xD1\x80\xD0\xB8"));
    EXPECT_EQ(store.ListSubkeys("\xC3\xA4ndern"),
              std::vector<std::string>{"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"}); // stored spelling
    EXPECT_FALSE(store.KeyExists("anderN"));
}

TEST_F(RegistryStoreTest, TransactLandsAllOrNothing) {
    // The exception thrown inside the batch leaves the store without even the Software key that
    // the batch's writes would have created.
    EXPECT_THROW(store.Transact([](RegistryBatch& batch) {
        batch.SetValue("Software\\A", "Eins", RegValue::DWord(1));
        batch.CreateKey("Software\\B");
        throw std::runtime_error("abgebrochen");
    }),
                 std::runtime_error);
    EXPECT_FALSE(store.KeyExists("Software"));

    store.Transact([](RegistryBatch& batch) {
        batch.SetValue("Software\\A", "Eins", RegValue::DWord(1));
        batch.CreateKey("Software\\B");
        // Value names fold case, so EINS deletes Eins, and the second delete reports false because
        // nothing is left.
        EXPECT_TRUE(batch.DeleteValue("Software\\A", "EINS"));
        EXPECT_FALSE(batch.DeleteValue("Software\\A", "Eins"));
    });
    // Key A remains after its only value is deleted.
    EXPECT_EQ(store.ListSubkeys("Software"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(store.GetValue("Software\\A", "Eins"), std::nullopt);
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesItsSubtreeOnly) {
    store.SetValue("Software\\A\\B\\C", "V", RegValue::DWord(1));
    store.SetValue("Software\\A", "V", RegValue::DWord(2));
    store.SetValue("Software\\AB", "V", RegValue::DWord(3));
    // Case and the trailing backslash are ignored, and the sibling Software\AB, which shares the
    // prefix, survives.
    EXPECT_TRUE(store.DeleteKey("software\\a\\"));
    EXPECT_FALSE(store.KeyExists("Software\\A"));
    EXPECT_FALSE(store.KeyExists("Software\\A\\B\\C"));
    EXPECT_EQ(store.GetValue("Software\\AB", "V"), RegValue::DWord(3));
    EXPECT_FALSE(store.DeleteKey("Software\\A"));
    EXPECT_FALSE(store.DeleteValue("Software\\AB", "Fehlt"));
    // Recreating the key does not bring back what was below it.
    store.SetValue("Software\\A", "W", RegValue::DWord(4));
    EXPECT_EQ(store.ListSubkeys("Software\\A"), std::vector<std::string>{});
    // An empty path throws RegistryError instead of returning false.
    EXPECT_THROW(store.DeleteKey(""), RegistryError);
}

TEST_F(RegistryStoreTest, StoreFilesGetTheModesOfTheirRoot) {
    const fs::path user = sandbox.Root() / "home" / "config" / "tarnwick" / "registry.db";
    const fs::path machine = sandbox.Root() / "var" / "lib" / "tarnwick" / "registry.db";
    RegistryStore userStore(RegRoot::CurrentUser, user);
    RegistryStore machineStore(RegRoot::LocalMachine, machine);

    // Reading a store that is not there creates nothing.
    EXPECT_EQ(userStore.GetValue("Software", "X"), std::nullopt);
    EXPECT_EQ(machineStore.ListSubkeys(""), std::nullopt);
    EXPECT_FALSE(fs::exists(sandbox.Root() / "home"));
    EXPECT_FALSE(fs::exists(sandbox.Root() / "var"));

    // With umask 0, the modes checked below come from the store alone; the old mask is restored
    // right after the writes.
    const mode_t previous = ::umask(0);
    userStore.SetValue("Software\\Tarnwick\\Standardeinstellungen\\Proxy", "Password", RegValue::String("x"));
    machineStore.SetValue("Software\\Tarnwick", "V", RegValue::DWord(1));
    ::umask(previous);

    // The user root gets owner-only modes, including the new folders above its file, while the
    // machine root's file and folder are readable by all.
    EXPECT_EQ(Mode(user), 0600u);
    EXPECT_EQ(Mode(user.parent_path()), 0700u);
    EXPECT_EQ(Mode(sandbox.Root() / "home"), 0700u);
    EXPECT_EQ(Mode(machine), 0644u);
    EXPECT_EQ(Mode(machine.parent_path()), 0755u);
}

// A program that dies in the middle of a write leaves the store as it was before that write,
// for readers and for the next writer.
TEST_F(RegistryStoreTest, WriterKilledMidTransactionLeavesTheOldValues) {
    for (int i = 0; i < 50; ++i) {
        // Fifty 500-byte values make the table span many pages, so the uncommitted update below
        // has pages to spill.
        store.SetValue("Software\\Viele", "Wert" + std::to_string(i),
                       RegValue::String(std::string(500, 'a')));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Change every value in one transaction with a tiny cache, so that changed pages reach
        // the database file before the commit, then die without committing.
        sqlite3* db = nullptr;
        // The child opens the database directly with SQLite. Its update grows every value to 5000
        // zero bytes and is never committed.
        sqlite3_open_v2(store.DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE vals SET data = zeroblob(5000);",
                     nullptr, nullptr, nullptr);
        // _exit ends the child without running destructors or atexit handlers, so nothing in the
        // child closes or commits the database.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(store.DatabaseFile().string() + "-journal")); // the crash left its journal

    // SQLite rolls the leftover journal back on the next access, so the old values read back and
    // the next write succeeds: 50 values plus Neu make 51.
    EXPECT_EQ(store.GetValue("Software\\Viele", "Wert7"), RegValue::String(std::string(500, 'a')));
    store.SetValue("Software\\Viele", "Neu", RegValue::DWord(1));
    EXPECT_EQ(store.ListValues("Software\\Viele")->size(), 51u);
    EXPECT_EQ(store.GetValue("Software\\Viele", "Wert49"), RegValue::String(std::string(500, 'a')));
}

} // namespace
} // namespace quorvel
