// The method reference: one entry per method of the table, and the Markdown made from it.
#include "parvex_rpc/method_reference.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <parvex_model/draft.hpp>
#include <parvex_protocol/accounts.hpp>
#include <parvex_protocol/changes.hpp>
#include <parvex_protocol/context.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_protocol/extras.hpp>
#include <parvex_protocol/preferences.hpp>
#include <parvex_protocol/reader.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/replies.hpp>
#include <parvex_protocol/search.hpp>
#include <parvex_protocol/settings.hpp>
#include <parvex_protocol/snapshot.hpp>
#include <parvex_protocol/splits.hpp>
#include <parvex_protocol/triage.hpp>
#include <parvex_protocol/wire.hpp>

namespace parvex_rpc::rpc {

namespace {

namespace json = parvex_base::json;
namespace pp = parvex_protocol;
using json::FieldRule;
using json::ListedField;
using json::Shape;
using json::ShapeFn;

template <typename T>
ObjectReference reference_record() {
    return ObjectReference{&json::shape_of<T>, {}};
}

ObjectReference reference_object(std::vector<ListedField> fields) {
    return ObjectReference{nullptr, std::move(fields)};
}

template <typename T>
ListedField reference_field(std::string key, FieldRule rule = FieldRule::Required) {
    return ListedField{std::move(key), rule, &json::shape_of<T>};
}

// An entry of `composer.suggest`'s `contacts`, an object its handler builds by hand.
struct SuggestedRecipient {
    std::string name;
    std::string email;
    std::int64_t last_used = 0;
    std::string completed;  // the field's text with this recipient completed
};

json::Status read_json(const nlohmann::json& v, SuggestedRecipient& out) {
    json::FieldReader r(v);
    r.required("name", out.name);
    r.required("email", out.email);
    r.required("lastUsed", out.last_used);
    r.required("completed", out.completed);
    return r.finish();
}

// `accountId` and `revision`, which begin almost every answer.
std::vector<ListedField> reference_stamp(std::vector<ListedField> more = {}) {
    std::vector<ListedField> out = {reference_field<std::string>("accountId"),
                                    reference_field<std::uint64_t>("revision")};
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
    return out;
}

// The params and answer of each method, by name. Records come with their readers; an object
// listed here is one its handler reads or builds by hand, and is kept in step by the test that
// calls the methods and compares their answers with this list.
std::unordered_map<std::string_view, std::pair<ObjectReference, ObjectReference>>
reference_entries() {
    using parvex_model::draft::Draft;
    namespace acc = pp::accounts;
    namespace ch = pp::changes;
    namespace cx = pp::context;
    namespace dr = pp::drafts;
    namespace ex = pp::extras;
    namespace rd = pp::reads;
    namespace rp = pp::replies;
    namespace se = pp::search;
    namespace tr = pp::triage;
    const auto account = reference_record<pp::AccountParams>;
    const auto stamped = reference_record<rp::Stamped>;
    const auto draft_answer = [] {
        return reference_object(reference_stamp({reference_field<Draft>("draft")}));
    };
    const auto bulk = reference_record<ch::BulkAnswer>;
    const auto id_params = [] {
        return reference_object(
            {reference_field<std::string>("accountId"), reference_field<std::string>("id")});
    };
    const auto split_params = [](ListedField last) {
        return reference_object({reference_field<std::string>("accountId"),
                                 reference_field<std::string>("split"), std::move(last)});
    };
    return {
        {"state.snapshot",
         {reference_record<rd::SnapshotParams>(), reference_record<pp::snapshot::Snapshot>()}},
        {"list.window",
         {reference_record<rd::ListWindowParams>(), reference_record<rp::ListWindow>()}},
        {"selection.ids",
         {reference_record<rd::SelectionIdsParams>(), reference_record<ch::SelectionIds>()}},
        {"thread.read",
         {reference_record<rd::ThreadReadParams>(), reference_record<pp::reader::ThreadResult>()}},
        {"settings.set",
         {reference_record<pp::settings::SettingsSetParams>(),
          reference_record<rp::SettingsResult>()}},
        {"settings.get", {account(), reference_record<rp::SettingsResult>()}},
        {"account.select", {account(), stamped()}},
        {"account.switch",
         {reference_record<acc::AccountSwitchParams>(), reference_record<acc::Switched>()}},
        {"mail.refresh", {account(), reference_record<ex::Confirmed>()}},
        {"mail.notice.clear", {reference_record<acc::NoticeClearParams>(), stamped()}},
        {"mail.setFrontmost",
         {reference_record<acc::SetFrontmostParams>(), reference_record<acc::SyncRequested>()}},
        {"mail.systemSync", {ObjectReference{}, reference_record<acc::SyncRequested>()}},
        {"mail.setNetwork",
         {reference_record<acc::SetNetworkParams>(), reference_record<acc::SyncRequested>()}},
        {"message.body",
         {reference_record<rd::MessageAttachmentsParams>(),
          reference_record<pp::message::MessageBody>()}},
        {"message.attachments",
         {reference_record<rd::MessageAttachmentsParams>(),
          reference_record<pp::reader::MessageAttachmentsResult>()}},
        {"thread.document",
         {reference_record<rd::ThreadDocumentParams>(), reference_record<ex::ReaderDocument>()}},
        {"thread.triage", {reference_record<tr::TriageParams>(), bulk()}},
        {"thread.label", {reference_record<tr::ThreadLabelParams>(), bulk()}},
        {"thread.setLabels",
         {reference_object(
              {reference_field<std::string>("accountId"),
               reference_field<std::vector<std::string>>("threadIds", FieldRule::Optional),
               reference_field<std::vector<std::string>>("add", FieldRule::Optional),
               reference_field<std::vector<std::string>>("remove", FieldRule::Optional)}),
          bulk()}},
        {"thread.removeLabels", {reference_record<tr::RemoveLabelsParams>(), bulk()}},
        {"thread.markRead",
         {reference_record<tr::ThreadParams>(), reference_record<ch::Acknowledged>()}},
        {"thread.snooze", {reference_record<tr::SnoozeParams>(), bulk()}},
        {"thread.remind",
         {reference_record<tr::RemindParams>(), reference_record<ch::Acknowledged>()}},
        {"thread.cancelReminder",
         {reference_record<tr::ThreadParams>(), reference_record<ch::Acknowledged>()}},
        {"mail.undo", {reference_record<tr::UndoParams>(), reference_record<ch::UndoAnswer>()}},
        {"label.query",
         {reference_record<tr::LabelQueryParams>(), reference_record<rp::LabelsResult>()}},
        {"label.create",
         {reference_record<tr::LabelCreateParams>(), reference_record<rp::LabelResult>()}},
        {"label.rename",
         {reference_record<tr::LabelRenameParams>(), reference_record<rp::LabelsResult>()}},
        {"label.delete",
         {reference_record<tr::LabelDeleteParams>(), reference_record<rp::LabelsDeleted>()}},
        {"label.setColor",
         {reference_record<tr::LabelColorParams>(), reference_record<rp::LabelResult>()}},
        {"label.refresh", {account(), reference_record<rp::LabelsResult>()}},
        {"sender.block",
         {reference_record<tr::SenderRuleParams>(), reference_record<ch::Blocked>()}},
        {"sender.unblock",
         {reference_record<tr::SenderRuleParams>(), reference_record<ch::Unblocked>()}},
        {"images.addSender",
         {reference_record<tr::ImageSenderParams>(), reference_record<rp::ImageSendersResult>()}},
        {"images.removeSender",
         {reference_record<tr::ImageSenderParams>(), reference_record<rp::ImageSendersResult>()}},
        {"thread.unsubscribe",
         {reference_record<rd::UnsubscribeParams>(), reference_record<ex::Unsubscribed>()}},
        {"thread.print", {reference_record<rd::PrintParams>(), reference_record<ex::PrintText>()}},
        {"calendar.reply",
         {reference_record<rd::CalendarReplyParams>(), reference_record<ex::Confirmed>()}},
        {"split.save", {reference_record<pp::splits::SplitSaveParams>(), stamped()}},
        {"split.list", {account(), reference_record<rp::SplitList>()}},
        {"split.show", {split_params(reference_field<bool>("show")), stamped()}},
        {"split.select", {reference_record<pp::splits::SplitSelectParams>(), stamped()}},
        {"split.remove", {id_params(), stamped()}},
        {"split.reorder",
         {reference_object({reference_field<std::string>("accountId"),
                            reference_field<std::vector<std::string>>("order")}),
          stamped()}},
        {"split.setIcon",
         {split_params(reference_field<std::string>("icon", FieldRule::Optional)), stamped()}},
        {"split.defaultIcon",
         {reference_record<se::SearchQueryParams>(), reference_record<rp::DefaultSplitIcon>()}},
        {"split.suggestions", {account(), reference_record<rp::SplitSuggestions>()}},
        {"split.dismissSuggestion", {id_params(), stamped()}},
        {"search.set",
         {reference_record<se::SearchSetParams>(), reference_record<rp::SearchResult>()}},
        {"search.run",
         {reference_record<se::SearchSetParams>(), reference_record<rp::SearchResult>()}},
        {"search.more",
         {reference_record<se::SearchSequenceParams>(), reference_record<rp::SearchResult>()}},
        {"search.cancel",
         {reference_record<se::SearchSequenceParams>(), reference_record<rp::SearchResult>()}},
        {"search.remember", {reference_record<se::SearchQueryParams>(), stamped()}},
        {"search.clearRecent", {account(), stamped()}},
        {"search.forgetRecent", {reference_record<se::SearchQueryParams>(), stamped()}},
        {"search.people",
         {reference_record<se::SearchPeopleParams>(), reference_record<cx::SearchPeople>()}},
        {"search.conversations",
         {reference_record<se::SearchConversationsParams>(),
          reference_record<cx::SearchConversations>()}},
        {"context.recent",
         {reference_record<cx::ContextRecentParams>(),
          reference_record<cx::RecentConversations>()}},
        {"settings.preferences",
         {reference_record<pp::settings::SettingsPreferencesParams>(),
          reference_record<rp::PreferencesResult>()}},
        {"schedule.parse",
         {reference_record<dr::ScheduleParseParams>(), reference_record<ex::ParsedTime>()}},
        {"cache.set",
         {reference_record<acc::CacheSetParams>(), reference_record<acc::CacheSettingsResult>()}},
        {"cache.limit",
         {reference_record<acc::CacheLimitParams>(), reference_record<acc::CacheStatusResult>()}},
        {"draft.create", {reference_record<dr::DraftCreateParams>(), draft_answer()}},
        {"draft.get", {reference_record<dr::DraftGetParams>(), draft_answer()}},
        {"draft.resume",
         {reference_record<dr::DraftGetParams>(),
          reference_object(
              reference_stamp({reference_field<Draft>("draft", FieldRule::Optional)}))}},
        {"draft.save", {reference_record<dr::DraftSaveParams>(), draft_answer()}},
        {"draft.sync",
         {account(), reference_object(reference_stamp(
                         {reference_field<std::string>("error", FieldRule::Optional),
                          reference_field<std::string>("errorDetails", FieldRule::Optional)}))}},
        {"draft.delete",
         {reference_record<dr::DraftVersionParams>(), reference_object(reference_stamp())}},
        {"draft.attach",
         {reference_record<dr::DraftAttachParams>(),
          reference_object(reference_stamp(
              {reference_field<Draft>("draft"), reference_field<bool>("error"),
               reference_field<std::string>("notice"),
               reference_field<std::string>("noticeDetails", FieldRule::Optional)}))}},
        {"draft.removeAttachment",
         {reference_record<dr::DraftRemoveAttachmentParams>(), draft_answer()}},
        {"composer.suggest",
         {reference_record<dr::ComposerSuggestParams>(),
          reference_object(
              reference_stamp({reference_field<std::vector<SuggestedRecipient>>("contacts")}))}},
        {"identity.refresh",
         {account(),
          reference_object(reference_stamp(
              {reference_field<std::vector<pp::snapshot::SendIdentity>>("identities")}))}},
        {"delivery.queue",
         {reference_record<dr::DraftVersionParams>(),
          reference_object(reference_stamp({reference_field<bool>("ok")}))}},
        {"delivery.schedule",
         {reference_record<dr::DeliveryScheduleParams>(), reference_object(reference_stamp())}},
        {"delivery.cancel",
         {reference_record<dr::DraftIdParams>(), reference_object(reference_stamp())}},
        {"delivery.undo",
         {reference_record<dr::DeliveryUndoParams>(),
          reference_object(
              reference_stamp({reference_field<Draft>("draft", FieldRule::Optional)}))}},
        {"demo.nextDelivery",
         {reference_record<dr::DemoNextDeliveryParams>(), reference_object(reference_stamp())}},
        {"attachment.download",
         {reference_record<rd::AttachmentDownloadParams>(),
          reference_object(reference_stamp({reference_field<std::string>("path")}))}},
        {"attachment.thumbnail",
         {reference_record<rd::AttachmentThumbnailParams>(),
          reference_object(
              reference_stamp({reference_field<std::string>("path", FieldRule::Optional)}))}},
        {"operation.get",
         {reference_record<acc::OperationParams>(), reference_record<ch::BulkOperation>()}},
        {"schedule.presets", {account(), reference_record<ex::SchedulePresets>()}},
        {"cache.loadOlder", {account(), reference_record<acc::CacheStatusResult>()}},
        {"notifications.ack", {reference_record<acc::NotificationsAckParams>(), stamped()}},
        {"account.connect", {account(), reference_record<acc::ConnectStarted>()}},
        {"account.reconnect", {account(), reference_record<acc::ConnectStarted>()}},
        {"account.connectCancel",
         {reference_record<acc::ConnectCancelParams>(), reference_record<ex::Confirmed>()}},
        {"account.connectCallback",
         {reference_object({reference_field<std::string>("accountId"),
                            reference_field<std::string>("operationId"),
                            reference_field<std::string>("url")}),
          reference_record<ex::Confirmed>()}},
        {"account.disconnect", {reference_record<acc::AccountDisconnectParams>(), stamped()}},
        {"account.vacation", {account(), reference_record<acc::VacationPage>()}},
    };
}

// ---- the page ----

std::string reference_demangled(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(mangled);
}

// Every record the page reaches, with the name it is shown under.
class RecordIndex {
  public:
    void reach(const Shape& shape) {
        switch (shape.kind) {
            case Shape::Kind::Array:
                reach(shape.element());
                break;
            case Shape::Kind::OneOf:
                for (ShapeFn alternative : shape.alternatives())
                    reach(alternative());
                break;
            case Shape::Kind::Record: {
                const std::string type = shape.type_name;
                if (fields_.count(type) != 0)
                    return;
                fields_[type] = shape.fields();
                for (const auto& f : fields_[type]) {
                    if (f.shape)
                        reach(f.shape());
                }
                break;
            }
            default:
                break;
        }
    }
    void reach(const std::vector<ListedField>& fields) {
        for (const auto& f : fields) {
            if (f.shape)
                reach(f.shape());
        }
    }

    // Names: the record's own name, with its namespace where two records share one.
    void name_all() {
        std::map<std::string, std::vector<std::string>> by_short;
        for (const auto& [type, fields] : fields_) {
            const std::string full = reference_demangled(type.c_str());
            by_short[short_name(full)].push_back(full);
            full_[type] = full;
        }
        for (const auto& [type, full] : full_) {
            const std::string plain = short_name(full);
            names_[type] = by_short[plain].size() == 1 ? plain : qualified_name(full);
        }
    }

    const std::string& name(const char* type) const { return names_.at(type); }
    const std::vector<ListedField>& fields(const char* type) const { return fields_.at(type); }

    // The records in the order of their names.
    std::vector<std::string> types_by_name() const {
        std::vector<std::string> out;
        for (const auto& [type, fields] : fields_)
            out.push_back(type);
        std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
            return names_.at(a) < names_.at(b);
        });
        return out;
    }

  private:
    static std::string short_name(const std::string& full) {
        const auto at = full.rfind("::");
        return at == std::string::npos ? full : full.substr(at + 2);
    }
    // The last namespace and the name: "snapshot.Settings".
    static std::string qualified_name(const std::string& full) {
        const auto last = full.rfind("::");
        if (last == std::string::npos)
            return full;
        const auto before = full.rfind("::", last - 1);
        const std::string ns = before == std::string::npos
                                   ? full.substr(0, last)
                                   : full.substr(before + 2, last - before - 2);
        return ns + "." + full.substr(last + 2);
    }

    std::map<std::string, std::vector<ListedField>> fields_;
    std::map<std::string, std::string> full_;
    std::map<std::string, std::string> names_;
};

std::string reference_anchor(std::string_view name) {
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string reference_link(const RecordIndex& index, const Shape& shape) {
    const std::string& name = index.name(shape.type_name);
    return "[" + name + "](#" + reference_anchor(name) + ")";
}

std::string reference_value(const RecordIndex& index, const Shape& shape) {
    switch (shape.kind) {
        case Shape::Kind::String:
            return "text";
        case Shape::Kind::Integer:
            return "whole number";
        case Shape::Kind::Number:
            return "number";
        case Shape::Kind::Boolean:
            return "true or false";
        case Shape::Kind::Array:
            return "list of " + reference_value(index, shape.element());
        case Shape::Kind::Record:
            return reference_link(index, shape);
        case Shape::Kind::Enumeration: {
            const auto names = shape.names();
            if (names.empty())
                return "text";
            std::string out = "one of";
            for (std::size_t i = 0; i < names.size(); ++i)
                out += (i == 0 ? " `\"" : ", `\"") + names[i] + "\"`";
            return out;
        }
        case Shape::Kind::OneOf: {
            std::string out = "one of";
            const auto alternatives = shape.alternatives();
            for (std::size_t i = 0; i < alternatives.size(); ++i)
                out += (i == 0 ? " " : ", ") + reference_value(index, alternatives[i]());
            return out;
        }
        case Shape::Kind::Any:
            break;
    }
    return "any JSON value";
}

std::string_view reference_presence(FieldRule rule) {
    switch (rule) {
        case FieldRule::Required:
            return "always";
        case FieldRule::Optional:
            return "may be missing or null";
        case FieldRule::Defaulted:
            return "may be missing";
        case FieldRule::Custom:
            break;
    }
    return "its own rule";
}

void reference_table(std::string& out, const RecordIndex& index,
                     const std::vector<ListedField>& fields) {
    out += "| Key | Value | Present |\n|---|---|---|\n";
    for (const auto& f : fields) {
        out += "| `" + f.key + "` | ";
        out += f.shape ? reference_value(index, f.shape()) : std::string("any JSON value");
        out += " | ";
        out += reference_presence(f.rule);
        out += " |\n";
    }
}

void reference_object_text(std::string& out, const RecordIndex& index, std::string_view label,
                           const ObjectReference& object) {
    if (object.record) {
        out += std::string(label) + ": " + reference_value(index, object.record()) + ".\n\n";
        return;
    }
    if (object.fields.empty()) {
        out += std::string(label) + ": none (an empty object, or no `params` at all).\n\n";
        return;
    }
    out += std::string(label) + ":\n\n";
    reference_table(out, index, object.fields);
    out += "\n";
}

}  // namespace

std::vector<std::vector<ListedField>> ObjectReference::alternatives() const {
    if (!fields.empty() || !record)
        return {fields};
    const Shape shape = record();
    std::vector<std::vector<ListedField>> out;
    if (shape.kind == Shape::Kind::OneOf) {
        for (ShapeFn alternative : shape.alternatives()) {
            const Shape s = alternative();
            if (s.kind == Shape::Kind::Record)
                out.push_back(s.fields());
        }
    } else if (shape.kind == Shape::Kind::Record) {
        out.push_back(shape.fields());
    }
    return out;
}

std::vector<ListedField> ObjectReference::keys() const {
    std::vector<ListedField> out;
    std::set<std::string> seen;
    for (auto& alternative : alternatives()) {
        for (auto& f : alternative) {
            if (seen.insert(f.key).second)
                out.push_back(std::move(f));
        }
    }
    return out;
}

const std::vector<MethodReference>& method_reference() {
    static const std::vector<MethodReference> reference = [] {
        auto entries = reference_entries();
        std::vector<MethodReference> out;
        for (const auto& row : kMethods) {
            auto it = entries.find(row.name);
            if (it == entries.end()) {
                out.push_back(MethodReference{row.name, row.undoable, {}, {}});
                continue;
            }
            out.push_back(
                MethodReference{row.name, row.undoable, it->second.first, it->second.second});
        }
        return out;
    }();
    return reference;
}

std::string method_reference_page() {
    const auto& methods = method_reference();
    RecordIndex index;
    for (const auto& m : methods) {
        for (const ObjectReference* object : {&m.params, &m.answer}) {
            if (object->record)
                index.reach(object->record());
            index.reach(object->fields);
        }
    }
    index.name_all();

    std::string out = "\n## Methods\n\n";
    out +=
        "Each method with what its `params` object holds and what the `result` of its "
        "answer holds. Keys marked \"always\" are required in params and always written in "
        "answers; the others may be left out (or be null where it says so).\n\n";
    for (const auto& m : methods) {
        out += "### `" + std::string(m.name) + "`\n\n";
        reference_object_text(out, index, "Params", m.params);
        reference_object_text(out, index, "Answer", m.answer);
        if (m.undoable) {
            out +=
                "Undoable: the answer also holds `undoId` (the text to pass to `mail.undo`, or "
                "null when there is nothing to undo), and its `revision` is raised.\n\n";
        }
    }
    out += "## Records\n\n";
    for (const auto& type : index.types_by_name()) {
        out += "### " + index.name(type.c_str()) + "\n\n";
        const auto& fields = index.fields(type.c_str());
        if (fields.empty()) {
            out += "A value read by a rule of its own (not an object of named keys).\n\n";
            continue;
        }
        reference_table(out, index, fields);
        out += "\n";
    }
    while (out.size() >= 2 && out.ends_with("\n\n"))
        out.pop_back();
    return out;
}

std::optional<std::string> with_method_reference(std::string_view page) {
    const auto at = page.find(kReferenceMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto line_end = page.find('\n', at);
    std::string out(page.substr(0, line_end == std::string_view::npos ? page.size() : line_end));
    out += "\n";
    out += method_reference_page();
    return out;
}

}  // namespace parvex_rpc::rpc
