// parvex-gmail-double: serves the Gmail API test double on 127.0.0.1 so that the engine can be
// run by hand against a local mailbox.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "parvex_tools/gmail_double/server.hpp"

namespace {

constexpr const char* kHelp = R"(Usage: parvex-gmail-double [options]

Serves a local stand-in for the Gmail REST API (v1) and Google's OAuth 2.0 endpoints on
127.0.0.1, until interrupted (Ctrl-C).

Options:
  --port N               port to listen on (default 8765; 0 picks a free one)
  --seed PATH            mail to start with: a folder of .eml files (each one a message with
                         the labels INBOX and UNREAD, loaded in file-name order), or a JSON
                         seed file (below)
  --email ADDRESS        the mailbox address (default user@example.com)
  --client-id ID         the OAuth client id the endpoints accept
                         (default parvex-test-client.apps.googleusercontent.com)
  --client-secret TEXT   the OAuth client secret (default parvex-test-secret; "" accepts the
                         client id alone in the form body)
  --token-lifetime S     access token lifetime in seconds (default 3599)
  --no-auth              accept Gmail requests without an access token (for curl)
  --inline-limit BYTES   text bodies longer than this are served behind attachment ids
  --help                 this text

JSON seed file (every key optional; "file" paths are relative to the seed file):
  {
    "emailAddress": "me@example.com",
    "labels": [{"name": "Work",
                "color": {"backgroundColor": "#16a765", "textColor": "#ffffff"}}],
    "messages": [
      {"file": "welcome.eml", "labelIds": ["INBOX", "UNREAD", "Work"]},
      {"raw": "From: a@example.com\r\nTo: me@example.com\r\nSubject: Hi\r\n\r\nHello\r\n",
       "labelIds": ["SENT"], "threadId": "t1", "internalDate": 1700000000000}
    ],
    "sendAs": [{"sendAsEmail": "me@example.com", "displayName": "Me",
                "isPrimary": true, "isDefault": true}],
    "historyExpiry": 0
  }
labelIds name system labels by id (INBOX, UNREAD, STARRED, IMPORTANT, SENT, DRAFT, SPAM,
TRASH) and user labels by id or name.

Endpoints, below http://127.0.0.1:PORT:
  /gmail/v1/users/me/...   the Gmail REST API
  /o/oauth2/v2/auth        authorization: redirects at once to redirect_uri with code and state
  /token                   token endpoint: authorization_code (PKCE S256) and refresh_token
)";

}  // namespace

int main(int argc, char** argv) {
    using parvex_tools::gmail_double::Options;
    using parvex_tools::gmail_double::Server;
    Options options;
    options.port = 8765;
    std::string seed;
    for (int i = 1; i < argc; ++i)
        try {
            std::string arg = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) {
                    std::cerr << arg << " needs a value\n";
                    std::exit(2);
                }
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::cout << kHelp;
                return 0;
            } else if (arg == "--port") {
                options.port = static_cast<std::uint16_t>(std::stoul(next()));
            } else if (arg == "--seed") {
                seed = next();
            } else if (arg == "--email") {
                options.email = next();
            } else if (arg == "--client-id") {
                options.client_id = next();
            } else if (arg == "--client-secret") {
                options.client_secret = next();
            } else if (arg == "--token-lifetime") {
                options.token_lifetime_seconds = std::stoll(next());
            } else if (arg == "--no-auth") {
                options.require_auth = false;
            } else if (arg == "--inline-limit") {
                options.inline_body_limit = std::stoull(next());
            } else {
                std::cerr << "unknown option " << arg << " (see --help)\n";
                return 2;
            }
        } catch (const std::logic_error&) {
            std::cerr << argv[i] << ": not a number\n";
            return 2;
        }
    // The seed may name the mailbox address, which the server needs before it starts.
    nlohmann::json seed_json;
    bool seed_is_json = !seed.empty() && !std::filesystem::is_directory(seed);
    if (seed_is_json) {
        std::ifstream in(seed);
        seed_json = nlohmann::json::parse(in, nullptr, false);
        if (seed_json.is_discarded() || !seed_json.is_object()) {
            std::cerr << seed << " is not a JSON seed object\n";
            return 1;
        }
        if (seed_json.contains("emailAddress") && seed_json["emailAddress"].is_string()) {
            options.email = seed_json["emailAddress"].get<std::string>();
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server thread inherits the mask

    Server server(options);
    if (!seed.empty()) {
        auto loaded = seed_is_json
                          ? server.seed_json(seed_json, std::filesystem::path(seed).parent_path())
                          : server.seed(seed);
        if (!loaded) {
            std::cerr << "seed: " << loaded.error().message << "\n";
            return 1;
        }
        std::cout << "seeded " << *loaded << " messages\n";
    }
    if (auto started = server.start(); !started) {
        std::cerr << started.error().message << "\n";
        return 1;
    }
    std::cout << "mailbox        " << options.email << "\n"
              << "Gmail base URL " << server.base_url() << "\n"
              << "authorization  " << server.authorization_url() << "\n"
              << "token endpoint " << server.token_url() << "\n"
              << "client id      " << options.client_id << "\n"
              << std::flush;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    std::cout << "stopped\n";
    return 0;
}
