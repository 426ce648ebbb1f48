// The Secret Service backend: libsecret's synchronous password calls on a schema of two
// attributes (service, account), each call cancelled when its time-out passes.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "parvex_keychain/vault.hpp"

namespace parvex_keychain {

namespace {

const SecretSchema* secret_schema() {
    static const SecretSchema schema = {
        "com.brixo.parvex.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"NULL", SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Cancels a call when the time-out passes first.
class SecretDeadline {
  public:
    explicit SecretDeadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, timeout] {
            std::unique_lock lock(mu_);
            if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
                timed_out_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~SecretDeadline() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    SecretDeadline(const SecretDeadline&) = delete;
    SecretDeadline& operator=(const SecretDeadline&) = delete;

    GCancellable* cancellable() const noexcept { return cancellable_; }
    bool timed_out() {
        std::lock_guard lock(mu_);
        return timed_out_;
    }

  private:
    GCancellable* cancellable_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool timed_out_ = false;
    std::thread watcher_;
};

KeyringStatus secret_status(GError* error, SecretDeadline& deadline) {
    KeyringStatus status;
    if (deadline.timed_out())
        status.text = "timed out";
    else if (error != nullptr && error->message != nullptr)
        status.text = error->message;
    else
        status.text = "unknown failure";
    if (error != nullptr)
        g_error_free(error);
    return status;
}

class SecretServiceBackend final : public SecretBackend {
  public:
    explicit SecretServiceBackend(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    parvex_base::Result<std::optional<std::string>, KeyringStatus> lookup(
        const std::string& service, const std::string& account) override {
        SecretDeadline deadline(timeout_);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(secret_schema(), deadline.cancellable(), &error,
                                                    "service", service.c_str(), "account",
                                                    account.c_str(), nullptr);
        if (error != nullptr)
            return parvex_base::Err{secret_status(error, deadline)};
        if (secret == nullptr)
            return std::optional<std::string>{};
        std::string out(secret);
        secret_password_free(secret);
        return std::optional<std::string>{std::move(out)};
    }

    parvex_base::Result<void, KeyringStatus> store(const std::string& service,
                                                   const std::string& account,
                                                   const std::string& secret) override {
        SecretDeadline deadline(timeout_);
        GError* error = nullptr;
        const std::string label = "Parvex Gmail credentials (" + account + ")";
        const gboolean stored = secret_password_store_sync(
            secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
            deadline.cancellable(), &error, "service", service.c_str(), "account", account.c_str(),
            nullptr);
        if (!stored || error != nullptr)
            return parvex_base::Err{secret_status(error, deadline)};
        return {};
    }

    parvex_base::Result<void, KeyringStatus> clear(const std::string& service,
                                                   const std::string& account) override {
        SecretDeadline deadline(timeout_);
        GError* error = nullptr;
        secret_password_clear_sync(secret_schema(), deadline.cancellable(), &error, "service",
                                   service.c_str(), "account", account.c_str(), nullptr);
        if (error != nullptr)
            return parvex_base::Err{secret_status(error, deadline)};
        return {};
    }

  private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<SecretBackend> secret_service_backend(std::chrono::milliseconds timeout) {
    return std::make_shared<SecretServiceBackend>(timeout);
}

}  // namespace parvex_keychain
