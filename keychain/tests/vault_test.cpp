// The credential vault against a real Secret Service: a private D-Bus session bus with an
// unlocked gnome-keyring-daemon, started for this test program in a temporary home, so no
// desktop is needed. The item format and the checks before the keyring is touched are tested
// over an in-memory backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include <parvex_base/async/blocking.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_keychain/vault.hpp>

extern char** environ;  // NOLINT: POSIX

namespace {

using parvex_gmail::GmailErrorKind;
using parvex_gmail::oauth::Auth;
using parvex_keychain::KeychainVault;
using parvex_keychain::KeyringStatus;

// ---- the private Secret Service ----

pid_t vault_spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class SecretServiceSession : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "parvex-keyring-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        home_ = tmpl;
        // The login keyring (made and unlocked below) is the default collection.
        std::filesystem::create_directories(home_ + "/data/keyrings");
        {
            std::FILE* f = std::fopen((home_ + "/data/keyrings/default").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("login", f);
            std::fclose(f);
        }
        std::filesystem::create_directories(home_ + "/run");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home_ + "/run").c_str(), 1);

        int address_pipe[2];
        ASSERT_EQ(::pipe2(address_pipe, O_CLOEXEC), 0);
        bus_ = vault_spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, -1,
                           address_pipe[1]);
        ::close(address_pipe[1]);
        ASSERT_GT(bus_, 0) << "dbus-daemon did not start";
        std::string address;
        char c = 0;
        while (::read(address_pipe[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(address_pipe[0]);
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // The password on standard input creates and unlocks the login keyring, which becomes
        // the default collection.
        int password_pipe[2];
        ASSERT_EQ(::pipe2(password_pipe, O_CLOEXEC), 0);
        // The daemon forks and its first process ends once the daemon serves the bus; the
        // daemon itself leaves when the bus goes away.
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t starter = vault_spawn({"gnome-keyring-daemon", "--unlock",
                                           "--components=secrets"},
                                          password_pipe[0], devnull);
        ::close(devnull);
        ::close(password_pipe[0]);
        constexpr std::string_view kPassword = "parvex-test";
        ASSERT_EQ(::write(password_pipe[1], kPassword.data(), kPassword.size()),
                  static_cast<ssize_t>(kPassword.size()));
        ::close(password_pipe[1]);
        ASSERT_GT(starter, 0) << "gnome-keyring-daemon did not start";
        int status = 0;
        ASSERT_EQ(::waitpid(starter, &status, 0), starter);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    void TearDown() override {
        if (bus_ > 0) {
            ::kill(bus_, SIGTERM);
            ::waitpid(bus_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

  private:
    std::string home_;
    pid_t bus_ = -1;
};

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new SecretServiceSession);

Auth vault_auth(std::string client = "client-1") {
    Auth a;
    a.client_id = std::move(client);
    a.tokens.access_token = "access";
    a.tokens.refresh_token = "refresh";
    a.tokens.scope = "https://mail.google.com/";
    a.tokens.token_type = "Bearer";
    a.tokens.expiry_date = 1'800'000'000'000;
    return a;
}

// The Secret Service answers once the daemon has taken its bus name.
bool vault_service_ready(parvex_keychain::SecretBackend& backend) {
    for (int i = 0; i < 200; ++i) {
        if (backend.lookup("probe", "probe").ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct SecretServiceVault : ::testing::Test {
    parvex_base::async::BlockingPool pool{1};
    std::shared_ptr<parvex_keychain::SecretBackend> backend = parvex_keychain::secret_service_backend();
    KeychainVault vault{"com.brixo.parvex.test", pool, backend};

    void SetUp() override { ASSERT_TRUE(vault_service_ready(*backend)); }
};

TEST_F(SecretServiceVault, ReadsWritesReplacesAndRemovesItems) {
    auto missing = vault.read_sync("nobody@example.com");
    ASSERT_TRUE(missing.ok()) << missing.error().message;
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(vault.remove_sync("nobody@example.com").ok());

    ASSERT_TRUE(vault.write_sync("alex@example.com", vault_auth()).ok());
    auto stored = vault.read_sync("alex@example.com");
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ(**stored, vault_auth());

    // Writing again replaces the secret of the same item.
    Auth refreshed = vault_auth();
    refreshed.tokens.access_token = "access-2";
    refreshed.tokens.id_token.reset();
    ASSERT_TRUE(vault.write_sync("alex@example.com", refreshed).ok());
    EXPECT_EQ(**vault.read_sync("alex@example.com"), refreshed);

    // Another service never sees the item.
    KeychainVault other("com.brixo.parvex.other", pool, backend);
    EXPECT_FALSE(other.read_sync("alex@example.com")->has_value());

    ASSERT_TRUE(vault.remove_sync("alex@example.com").ok());
    EXPECT_FALSE(vault.read_sync("alex@example.com")->has_value());
}

TEST_F(SecretServiceVault, TheAsynchronousOperationsRunOnTheBlockingPool) {
    parvex_base::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
    KeychainVault async_vault("com.brixo.parvex.test", rt.blocking(), backend);
    auto written = rt.spawn(async_vault.write("sam@example.com", vault_auth())).wait_blocking();
    ASSERT_TRUE(written.ok() && written->ok());
    auto read = rt.spawn(async_vault.read("sam@example.com")).wait_blocking();
    ASSERT_TRUE(read.ok() && read->ok());
    EXPECT_EQ(*read->value(), vault_auth());
    auto removed = rt.spawn(async_vault.remove("sam@example.com")).wait_blocking();
    EXPECT_TRUE(removed.ok() && removed->ok());
    rt.shutdown();
}

TEST_F(SecretServiceVault, DamagedItemsAskForANewSignIn) {
    struct Case {
        const char* name;
        std::string stored;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", "", std::string(parvex_keychain::kEmptyEntry)},
        {"not JSON", "secret", std::string(parvex_keychain::kInvalidEntry)},
        {"trailing text", parvex_keychain::serialise_auth(vault_auth()) + "x",
         std::string(parvex_keychain::kInvalidEntry)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(backend->store("com.brixo.parvex.test", "damaged", c.stored).ok()) << c.name;
        auto read = vault.read_sync("damaged");
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().kind, GmailErrorKind::Invalid) << c.name;
        EXPECT_EQ(read.error().message, c.message) << c.name;
    }
    ASSERT_TRUE(vault.remove_sync("damaged").ok());
}

// ---- the item format and the checks, over memory ----

class MemoryBackend final : public parvex_keychain::SecretBackend {
  public:
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::optional<std::string> fail_with;
    // What a read gives back after a store, to imitate a keyring that keeps something else.
    std::optional<std::string> read_back;
    int calls = 0;

    parvex_base::Result<std::optional<std::string>, KeyringStatus> lookup(
        const std::string& service, const std::string& account) override {
        ++calls;
        if (fail_with)
            return parvex_base::Err{KeyringStatus{*fail_with}};
        if (read_back)
            return std::optional<std::string>{*read_back};
        auto it = items.find({service, account});
        if (it == items.end())
            return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    parvex_base::Result<void, KeyringStatus> store(const std::string& service,
                                                   const std::string& account,
                                                   const std::string& secret) override {
        ++calls;
        if (fail_with)
            return parvex_base::Err{KeyringStatus{*fail_with}};
        items[{service, account}] = secret;
        return {};
    }
    parvex_base::Result<void, KeyringStatus> clear(const std::string& service,
                                                   const std::string& account) override {
        ++calls;
        if (fail_with)
            return parvex_base::Err{KeyringStatus{*fail_with}};
        items.erase({service, account});
        return {};
    }
};

struct MemoryVaultTest : ::testing::Test {
    parvex_base::async::BlockingPool pool{1};
    std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
    KeychainVault vault{"svc", pool, backend};
};

TEST_F(MemoryVaultTest, TheItemIsOneCompactObjectWithItsMembersInOrder) {
    Auth a;
    a.client_id = "id";
    a.tokens.refresh_token = "r";
    a.tokens.expiry_date = 5;
    EXPECT_EQ(parvex_keychain::serialise_auth(a),
              R"({"clientId":"id","tokens":{"refresh_token":"r","expiry_date":5}})");
    struct Case {
        const char* text;
        bool reads;
    };
    const std::vector<Case> cases = {
        {R"({"tokens":{"access_token":"a"},"clientId":"id"})", true},
        {R"({"clientId":"id","tokens":{},"extra":[1]})", true},
        {R"( {"clientId":"id","tokens":{}} )", true},
        {R"({"clientId":"id"})", false},
        {R"({"clientId":"id","tokens":{},"clientId":"other"})", false},
        {R"({"clientId":1,"tokens":{}})", false},
        {R"({"clientId":"id","tokens":{"expiry_date":"soon"}})", false},
        {R"({"clientId":"id","tokens":{}}x)", false},
        {R"([])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parvex_keychain::parse_auth(c.text).has_value(), c.reads) << c.text;
}

TEST_F(MemoryVaultTest, UnusableCredentialsAndBadKeysAreRefusedBeforeTheKeyring) {
    Auth no_tokens;
    no_tokens.client_id = "id";
    Auth no_client = vault_auth("");
    Auth refresh_only;
    refresh_only.client_id = "id";
    refresh_only.tokens.refresh_token = "r";
    for (const auto& bad : {no_tokens, no_client}) {
        auto r = vault.write_sync("k", bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, parvex_keychain::kRefusedCredentials);
    }
    EXPECT_EQ(backend->calls, 0);
    EXPECT_TRUE(vault.write_sync("k", refresh_only).ok());
    for (const std::string& key : {std::string(), std::string(513, 'k'), std::string("a\0b", 3)}) {
        auto read = vault.read_sync(key);
        auto write = vault.write_sync(key, vault_auth());
        auto remove = vault.remove_sync(key);
        for (const auto* e : {&read.error(), &write.error(), &remove.error()}) {
            EXPECT_EQ(e->kind, GmailErrorKind::Authentication);
            EXPECT_EQ(e->message, parvex_keychain::kInvalidAccount);
        }
    }
    EXPECT_TRUE(vault.read_sync(std::string(512, 'k')).ok());
}

TEST_F(MemoryVaultTest, KeyringFailuresAndAFailedReadBackAreReported) {
    backend->fail_with = "The name is not activatable";
    auto read = vault.read_sync("k");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message,
              "Parvex could not access its keyring entry (The name is not activatable).");
    EXPECT_EQ(read.error().kind, GmailErrorKind::Authentication);
    backend->fail_with.reset();
    backend->read_back = parvex_keychain::serialise_auth(vault_auth("someone-else"));
    auto write = vault.write_sync("k", vault_auth());
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().message, parvex_keychain::kVerificationFailed);
}

}  // namespace
