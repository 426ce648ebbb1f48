// The method reference for client authors: one entry per method of the table, the committed page
// is the generated one, and the answers the handlers really give hold the documented keys.
#include "parvex_rpc/method_reference.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../handlers/support.hpp"

namespace parvex_rpc::rpc {
namespace method_reference_cases {

namespace fs = std::filesystem;
namespace json = parvex_base::json;

// docs/protocol.md of this source tree: from PARVEX_SOURCE_DIR (ctest sets it), else the first
// folder above the working folder that holds it.
std::optional<fs::path> reference_page_path() {
    if (const char* dir = std::getenv("PARVEX_SOURCE_DIR"); dir != nullptr && *dir != '\0')
        return fs::path(dir) / "docs" / "protocol.md";
    std::error_code ec;
    for (fs::path at = fs::current_path(ec); !ec && !at.empty(); at = at.parent_path()) {
        if (fs::exists(at / "docs" / "protocol.md") &&
            fs::exists(at / "rpc" / "include" / "parvex_rpc" / "method_reference.hpp"))
            return at / "docs" / "protocol.md";
        if (at == at.root_path())
            break;
    }
    return std::nullopt;
}

TEST(MethodReference, EveryMethodOfTheTableHasParamsAndAnAnswer) {
    const auto& reference = method_reference();
    ASSERT_EQ(reference.size(), kMethods.size());
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        const auto& m = reference[i];
        EXPECT_EQ(m.name, kMethods[i].name);
        EXPECT_EQ(m.undoable, kMethods[i].undoable) << m.name;
        EXPECT_FALSE(m.answer.keys().empty()) << m.name << " has no documented answer";
        // Every method but the one that takes nothing names its params.
        if (m.name != "mail.systemSync") {
            EXPECT_FALSE(m.params.keys().empty()) << m.name << " has no documented params";
        }
    }
}

TEST(MethodReference, TheCommittedPageIsTheGeneratedOne) {
    const auto path = reference_page_path();
    ASSERT_TRUE(path) << "docs/protocol.md not found; set PARVEX_SOURCE_DIR to the source folder";
    std::ifstream in(*path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path->string();
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const auto generated = with_method_reference(page);
    ASSERT_TRUE(generated) << path->string() << " has lost its marker line:\n" << kReferenceMarker;
    EXPECT_TRUE(*generated == page)
        << path->string()
        << " differs from what the method table generates. Rewrite it with\n"
           "  build/tools/protocol_page/parvex-protocol-page docs/protocol.md\n"
           "and commit the result.";
}

// Calls methods on a demo engine and compares the keys of each answer with the reference: every
// key answered is documented, and every key documented as always there is answered.
struct MethodAnswers : parvex_rpc::testing::DemoEngineFixture {
    void expect_documented(const std::string& method, const nlohmann::json& answer) {
        const MethodReference* entry = nullptr;
        for (const auto& m : method_reference()) {
            if (m.name == method)
                entry = &m;
        }
        ASSERT_NE(entry, nullptr) << method;
        ASSERT_TRUE(answer.is_object()) << method << ": " << answer.dump();
        // The answer must fit one of the documented objects (one, unless the answer is one of
        // several records).
        std::string misfits;
        for (const auto& alternative : entry->answer.alternatives()) {
            std::set<std::string> documented;
            std::string misfit;
            for (const auto& f : alternative) {
                documented.insert(f.key);
                if (f.rule == json::FieldRule::Required && !answer.contains(f.key))
                    misfit += " left out `" + f.key + "`;";
            }
            if (entry->undoable)
                documented.insert("undoId");
            for (const auto& [key, value] : answer.items()) {
                if (documented.count(key) == 0)
                    misfit += " answers undocumented `" + key + "`;";
            }
            if (misfit.empty())
                return;
            misfits += "\n " + misfit;
        }
        ADD_FAILURE() << method << " answers " << answer.dump().substr(0, 400)
                      << ", which fits no documented answer:" << misfits;
    }

    nlohmann::json answered(const std::string& method, nlohmann::json params) {
        auto r = call(method, std::move(params));
        EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().message);
        if (!r.ok())
            return nlohmann::json();
        expect_documented(method, *r);
        return *r;
    }
};

TEST_F(MethodAnswers, AnswersHoldTheDocumentedKeys) {
    const nlohmann::json account = {{"accountId", "demo"}};
    const auto snapshot = answered("state.snapshot", nlohmann::json::object());
    for (const char* method : {"list.window", "settings.get", "account.select", "mail.refresh",
                               "label.refresh", "split.list", "split.suggestions",
                               "search.clearRecent", "schedule.presets", "draft.sync"})
        answered(method, account);
    answered("mail.systemSync", nlohmann::json::object());

    ASSERT_TRUE(snapshot.contains("rows") && !snapshot["rows"].empty());
    const std::string thread = snapshot["rows"][0]["id"];
    answered("thread.read", {{"accountId", "demo"}, {"threadId", thread}});
    answered("thread.markRead", {{"accountId", "demo"}, {"threadId", thread}});
    answered("thread.triage", {{"accountId", "demo"}, {"threadIds", {thread}}, {"action", "star"}});

    const auto created = answered("draft.create", account);
    ASSERT_TRUE(created.contains("draft") && created["draft"].contains("id"));
    const std::string draft = created["draft"]["id"];
    answered("draft.get", {{"accountId", "demo"}, {"draftId", draft}});
    answered("draft.resume", {{"accountId", "demo"}, {"draftId", "no-such-draft"}});
    answered("composer.suggest",
             {{"accountId", "demo"}, {"value", "a"}, {"otherRecipients", nlohmann::json::array()}});
    const auto current = call("draft.get", {{"accountId", "demo"}, {"draftId", draft}});
    ASSERT_TRUE(current.ok());
    answered("draft.delete", {{"accountId", "demo"},
                              {"draftId", draft},
                              {"expectedUpdatedAt", (*current)["draft"]["updatedAt"]}});
}

}  // namespace method_reference_cases
}  // namespace parvex_rpc::rpc
