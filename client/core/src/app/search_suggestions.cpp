// The search panel's side of MailApp: the phase of the search, the suggestion lookup after a
// pause in typing (people and conversations, dropped when the text or account moved on), the
// people behind recent "from:" searches, and what the panel's rows and chips ask for.
#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_client/search/query.hpp"
#include "parvex_protocol/context.hpp"
#include "parvex_protocol/search.hpp"

namespace parvex_client::app {
namespace {

constexpr auto kSuggestDelay = std::chrono::milliseconds(120);
constexpr std::size_t kSuggestLimit = 3;
constexpr std::size_t kRecentPeopleLimit = 10;

std::string suggest_lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// The answer names the account asked for, which is still the current one.
bool suggest_answer_for(const MailApp& app, const nlohmann::json& result,
                        const std::string& account) {
    const auto it = result.is_object() ? result.find("accountId") : result.end();
    return it != result.end() && it->is_string() && it->get<std::string>() == account &&
           app.account_id == account;
}

}  // namespace

int MailApp::search_phase() const {
    if (!thread_list.search_open)
        return 0;
    const std::string typed(rpc::trim_unicode(search.query));
    const std::string shown = search.active ? search.submitted : std::string();
    if (typed.empty() && shown.empty())
        return 1;
    if (typed != shown)
        return 2;
    return 3;
}

std::string MailApp::effective_search_query() const {
    std::string out(rpc::trim_unicode(search.active ? search.submitted : search.query));
    if (out.empty())
        return out;
    if (search.unread_only)
        out += " is:unread";
    if (search.starred_only)
        out += " is:starred";
    if (search.attachments_only)
        out += " has:attachment";
    return out;
}

void MailApp::search_panel_typed() {
    const std::string text(rpc::trim_unicode(search.query));
    search.panel.highlighted.reset();
    ++search.suggest_seq;
    search.suggest_due.reset();
    if (text.empty()) {
        resolve_recent_people();
    } else if (!search.active || text != search.submitted) {
        // One lookup per pause in typing: each edit restarts the wait.
        search.suggest_text = text;
        search.suggest_due = now() + kSuggestDelay;
    }
    redraw();
}

bool MailApp::sync_search_panel(Instant at) {
    if (!search.suggest_due)
        return false;
    if (at < *search.suggest_due)
        return true;
    search.suggest_due.reset();
    suggest(search.suggest_text, search.suggest_seq);
    return false;
}

void MailApp::suggest(const std::string& text, std::uint64_t sequence) {
    if (search.suggest_seq != sequence || search_phase() != 2 || !account_id)
        return;
    const std::string account = *account_id;
    const auto people = search::people_query(text);
    if (!people) {
        search.panel.people_found(text, {});
    } else {
        auto slot = std::make_shared<CallbackSlot>();
        slot->callback = [text, sequence, account](MailApp& app, const CallbackOutcome& outcome) {
            if (!outcome.value || !suggest_answer_for(app, *outcome.value, account) ||
                app.search.suggest_seq != sequence)
                return;
            auto read =
                parvex_base::json::read<parvex_protocol::context::SearchPeople>(*outcome.value);
            if (!read.ok())
                return;
            app.search.panel.people_found(text, std::move(read).value().people);
            app.redraw();
        };
        parvex_protocol::search::SearchPeopleParams params;
        params.account_id = account;
        params.query = *people;
        params.limit = std::optional<std::int64_t>(kSuggestLimit);
        request("search.people", params, Intent::Callback{"search.people", std::move(slot)});
    }
    auto slot = std::make_shared<CallbackSlot>();
    slot->callback = [text, sequence, account](MailApp& app, const CallbackOutcome& outcome) {
        if (!outcome.value || !suggest_answer_for(app, *outcome.value, account) ||
            app.search.suggest_seq != sequence)
            return;
        auto read =
            parvex_base::json::read<parvex_protocol::context::SearchConversations>(*outcome.value);
        if (!read.ok())
            return;
        std::vector<search::ConversationHit> hits;
        for (const auto& row : read.value().rows)
            hits.push_back({row.id, row.subject, row.from, row.date});
        app.search.panel.conversations = {text, std::move(hits)};
        app.redraw();
    };
    parvex_protocol::search::SearchConversationsParams params;
    params.account_id = account;
    params.query = text;
    params.limit = static_cast<std::int64_t>(kSuggestLimit);
    request("search.conversations", params,
            Intent::Callback{"search.conversations", std::move(slot)});
}

void MailApp::resolve_recent_people() {
    if (!snapshot)
        return;
    std::vector<std::string> asked;
    for (const auto& recent : snapshot->preferences.recent_searches) {
        if (auto address = search::sender_recent(recent)) {
            auto lowered = suggest_lowered(*address);
            if (!search.panel.known_people.contains(lowered))
                asked.push_back(std::move(lowered));
        }
    }
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    if (asked.size() > kRecentPeopleLimit)
        asked.resize(kRecentPeopleLimit);
    if (asked.empty())
        return;
    // Pending: not asked again while the answer is on its way, nor after it found nobody.
    for (const auto& address : asked)
        search.panel.known_people[address] = std::nullopt;
    if (!account_id)
        return;
    const std::string account = *account_id;
    auto slot = std::make_shared<CallbackSlot>();
    slot->callback = [asked, account](MailApp& app, const CallbackOutcome& outcome) {
        auto& known = app.search.panel.known_people;
        std::optional<parvex_protocol::context::SearchPeople> people;
        if (outcome.value && suggest_answer_for(app, *outcome.value, account)) {
            auto read =
                parvex_base::json::read<parvex_protocol::context::SearchPeople>(*outcome.value);
            if (read.ok())
                people = std::move(read).value();
        }
        if (!people) {
            // Asked again next time.
            for (const auto& address : asked) {
                if (auto it = known.find(address); it != known.end() && !it->second)
                    known.erase(it);
            }
            return;
        }
        for (auto& person : people->people)
            known[suggest_lowered(person.email)] = person;
        app.redraw();
    };
    parvex_protocol::search::SearchPeopleParams params;
    params.account_id = account;
    params.emails = asked;
    request("search.people", params, Intent::Callback{"search.people", std::move(slot)});
}

std::vector<search::PanelRow> MailApp::search_panel_rows() const {
    static const std::vector<std::string> kNone;
    const auto& recent = snapshot ? snapshot->preferences.recent_searches : kNone;
    return search.panel.rows(search_phase(), rpc::trim_unicode(search.query), recent);
}

bool MailApp::move_search_highlight(int step) {
    if (!search.panel.move_highlight(search_panel_rows(), step))
        return false;
    redraw();
    return true;
}

void MailApp::activate_search_row(std::optional<std::size_t> index, bool by_mouse) {
    const auto rows = search_panel_rows();
    search::Chosen chosen;
    if (index) {
        if (*index >= rows.size())
            return;
        search.panel.highlighted = rows[*index].key();
        chosen = rows[*index].chosen();
    } else {
        chosen = search.panel.chosen(rows);
    }
    apply_panel_outcome(search.panel.activate(chosen, by_mouse, search.query));
}

void MailApp::toggle_search_filter(search::QuickFilter filter) {
    apply_panel_outcome(search.panel.toggle_filter(filter, effective_search_query(), search.query));
}

void MailApp::apply_panel_outcome(search::PanelOutcome outcome) {
    if (outcome.field && *outcome.field != search.query) {
        // Rewriting the field is an edit like typing.
        search.query = std::move(*outcome.field);
        search_panel_typed();
    }
    if (outcome.focus_field)
        ports_.window.focus(search.input_focus);
    for (const auto& event : outcome.events)
        search_panel_event(event);
    redraw();
}

void MailApp::search_panel_event(const search::PanelEvent& event) {
    using Kind = search::PanelEvent::Kind;
    switch (event.kind) {
        case Kind::Submit: {
            if (rpc::trim_unicode(search.query).empty())
                return;
            if (event.focus_list)
                ports_.window.focus(focus.main);
            // The lookup of what was typed is over: its answers find a newer number.
            ++search.suggest_seq;
            search.suggest_due.reset();
            run_search();
            remember_search();
            break;
        }
        case Kind::OpenConversation:
            remember_search();
            show_thread_with(event.thread_id, false, event.by_mouse);
            break;
        case Kind::Retry:
            run_search();
            break;
        case Kind::ClearFilter:
            if (event.filter == search::QuickFilter::Attachments)
                search.attachments_only = false;
            else if (event.filter == search::QuickFilter::Unread)
                search.unread_only = false;
            break;
        case Kind::SaveAsSplit:
            // The settings' rules page saves the query as a new split.
            if (!changing_account())
                ports_.platform.open_settings("rules", "");
            break;
        case Kind::ClearRecent:
            search.panel.highlighted.reset();
            if (account_id) {
                parvex_protocol::search::SearchSequenceParams params;
                params.account_id = *account_id;
                request("search.clearRecent", params, Intent::Mutation{});
            }
            break;
    }
    redraw();
}

}  // namespace parvex_client::app
