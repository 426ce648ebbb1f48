// One requested move of the client (`Navigation`) and the places a navigation waits in.
//
// Every move between views (a folder or label, an inbox split, another account, a parvex:// link)
// and every one-shot action that must not run while a message is being handed to the engine
// (opening a conversation, closing the reader) is a `Navigation`. A navigation is carried out at
// once unless something holds it: the open composer that must save first, or a quick reply whose
// send is being handed over. It then waits in exactly one place, and a newer navigation replaces
// every waiting one (the last request wins).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace parvex_client::app {

class MailApp;

// A parsed parvex:// link: the Inbox of an account, or one conversation of an account.
struct AppLink {
    std::string account_id;
    std::optional<std::string> thread_id;
    friend bool operator==(const AppLink&, const AppLink&) = default;
};

struct Navigation {
    struct Folder {
        std::string name;  // a folder, or "label:" and a label id
    };
    struct Split {
        std::string id;
    };
    struct Account {
        std::string id;
    };
    struct Link {
        AppLink link;
    };
    // A one-shot action on MailApp.
    struct Then {
        std::function<void(MailApp&)> action;
    };
    using Kind = std::variant<Folder, Split, Account, Link, Then>;

    Kind kind;

    static Navigation folder(std::string name) { return {Folder{std::move(name)}}; }
    static Navigation split(std::string id) { return {Split{std::move(id)}}; }
    static Navigation account(std::string id) { return {Account{std::move(id)}}; }
    static Navigation link(AppLink link) { return {Link{std::move(link)}}; }
    static Navigation then(std::function<void(MailApp&)> action) {
        return {Then{std::move(action)}};
    }

    template <typename T>
    const T* get() const noexcept {
        return std::get_if<T>(&kind);
    }
};

// The navigation waiting for the open composer to close: none, waiting without a navigation (the
// composer saves before closing while the navigation already went ahead), or one navigation.
struct PendingNavigation {
    bool waiting = false;
    std::optional<Navigation> navigation;

    bool empty() const noexcept { return !waiting && !navigation; }
    void clear() noexcept {
        waiting = false;
        navigation.reset();
    }
};

}  // namespace parvex_client::app
