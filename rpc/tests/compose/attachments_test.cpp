// Attachments over the WebSocket: saved downloads and previews of received attachments,
// thumbnails of draft and message images, attaching files to drafts and removing them.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <parvex_core/demo/demo.hpp>
#include <parvex_store/awaitable.hpp>

#include "compose_files_support.hpp"

namespace compose_attachments {

using namespace parvex_rpc::compose_testing;

std::string read_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return {};
    std::string out(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(out.data(), static_cast<std::streamsize>(size));
    return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned file_mode(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777U;
}

struct AttachmentsTest : ComposeServerFixture {
    fs::path files() {
        fs::path dir = root / "files";
        fs::create_directories(dir);
        return dir;
    }
    nlohmann::json download(const std::string& attachment, nlohmann::json purpose = nullptr,
                            const std::string& message = "msg-0") {
        nlohmann::json params{{"accountId", kDemo},
                              {"threadId", "demo-0"},
                              {"messageId", message},
                              {"attachmentId", attachment}};
        if (!purpose.is_null())
            params["purpose"] = purpose;
        return call("attachment.download", params);
    }
    nlohmann::json attach(const parvex_model::draft::Draft& d, nlohmann::json paths,
                          const std::string& account = kDemo) {
        return call("draft.attach", {{"accountId", account},
                                     {"draftId", d.id},
                                     {"expectedUpdatedAt", d.updated_at},
                                     {"paths", std::move(paths)}});
    }
    std::vector<fs::path> saved_files() {
        std::vector<fs::path> out;
        if (fs::exists(downloads()))
            for (const auto& e : fs::directory_iterator(downloads()))
                out.push_back(e.path());
        return out;
    }
};

TEST_F(AttachmentsTest, SavedDownloadsAreNewFilesWithTheAttachmentsBytes) {
    auto first = download("demo-document");
    ASSERT_EQ(code(first), 0) << first.dump();
    auto second = download("demo-document");
    ASSERT_EQ(code(second), 0) << second.dump();
    EXPECT_EQ(first["result"]["accountId"], kDemo);
    const fs::path a = first["result"]["path"].get<std::string>();
    const fs::path b = second["result"]["path"].get<std::string>();
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(p.parent_path(), downloads());
        EXPECT_TRUE(p.filename().string().ends_with("-Review notes.pdf")) << p;
        EXPECT_EQ(read_file(p), parvex_core::demo::demo_document());
        EXPECT_EQ(file_mode(p), 0600U);
    }
}

TEST_F(AttachmentsTest, PreviewsAreReusedAndAnEditedPreviewMovesToDownloads) {
    auto first = download("demo-image", "preview");
    ASSERT_EQ(code(first), 0) << first.dump();
    const fs::path preview = first["result"]["path"].get<std::string>();
    EXPECT_TRUE(preview.string().starts_with((data_dir() / "attachment-previews").string()));
    EXPECT_EQ(read_file(preview), parvex_core::demo::demo_image());
    EXPECT_EQ(file_mode(preview), 0400U);
    EXPECT_TRUE(saved_files().empty());

    auto again = download("demo-image", "preview");
    ASSERT_EQ(code(again), 0);
    EXPECT_EQ(again["result"]["path"], first["result"]["path"]);

    // The user edits the preview in another program and saves it in place.
    ::chmod(preview.c_str(), 0600);
    write_file(preview, "my edits");
    auto fresh = download("demo-image", "preview");
    ASSERT_EQ(code(fresh), 0) << fresh.dump();
    EXPECT_EQ(fresh["result"]["path"], first["result"]["path"]);
    EXPECT_EQ(read_file(preview), parvex_core::demo::demo_image());
    auto saved = saved_files();
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(read_file(saved[0]), "my edits");
    EXPECT_TRUE(saved[0].filename().string().ends_with("-Reading view.png"));
    EXPECT_EQ(file_mode(saved[0]), 0600U);
}

TEST_F(AttachmentsTest, SenderChosenNamesNeverLeaveTheirFolder) {
    auto thread = run_task(rt, parvex_store::co_call(engine->store().thread(kDemo, "demo-0")));
    ASSERT_TRUE(thread.ok() && *thread);
    auto stored = **thread;
    auto& attachments = stored.messages[1].attachments;
    ASSERT_EQ(attachments[1].id, "demo-document");
    attachments[1].name = "../../../outside/..\\evil\r\n.pdf";
    ASSERT_TRUE(run_task(rt, parvex_store::co_call(engine->store().merge_threads(kDemo, {stored})))
                    .ok());

    auto saved = download("demo-document");
    ASSERT_EQ(code(saved), 0) << saved.dump();
    const fs::path path = saved["result"]["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), downloads());
    EXPECT_EQ(path.filename().string().find('/'), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "outside"));

    auto preview = download("demo-document", "preview");
    ASSERT_EQ(code(preview), 0) << preview.dump();
    const fs::path p = preview["result"]["path"].get<std::string>();
    // previews / account / attachment / file: nothing climbs out.
    EXPECT_EQ(p.parent_path().parent_path().parent_path(), data_dir() / "attachment-previews");
    EXPECT_FALSE(p.filename().string().starts_with('.'));
}

TEST_F(AttachmentsTest, AnAttachmentDeclaredOverTheLimitIsRefusedEvenWhenItsBytesAreHere) {
    auto thread = run_task(rt, parvex_store::co_call(engine->store().thread(kDemo, "demo-0")));
    ASSERT_TRUE(thread.ok() && *thread);
    auto stored = **thread;
    ASSERT_EQ(stored.messages[1].attachments[0].id, "demo-image");
    stored.messages[1].attachments[0].size = 25'000'001;
    ASSERT_TRUE(run_task(rt, parvex_store::co_call(engine->store().merge_threads(kDemo, {stored})))
                    .ok());
    for (const char* purpose : {"", "preview"}) {
        auto answer = download("demo-image", *purpose ? nlohmann::json(purpose) : nlohmann::json());
        EXPECT_EQ(code(answer), -32000) << answer.dump();
        EXPECT_EQ(message(answer),
                  "This attachment exceeds the 25 MB download limit. Download it in Gmail.");
    }
    EXPECT_TRUE(saved_files().empty());
    auto thumbnail = call("attachment.thumbnail", {{"accountId", kDemo},
                                                   {"threadId", "demo-0"},
                                                   {"messageId", "msg-0"},
                                                   {"attachmentId", "demo-image"}});
    ASSERT_EQ(code(thumbnail), 0) << thumbnail.dump();
    EXPECT_TRUE(thumbnail["result"]["path"].is_null());
}

TEST_F(AttachmentsTest, DownloadRefusals) {
    struct Case {
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const std::string invalid = "Invalid RPC parameters.";
    auto base = [](nlohmann::json extra) {
        nlohmann::json p{{"accountId", kDemo},
                         {"threadId", "demo-0"},
                         {"messageId", "msg-0"},
                         {"attachmentId", "demo-image"}};
        for (auto& [k, v] : extra.items()) {
            if (v.is_null() && k != "purpose")
                p.erase(k);
            else
                p[k] = v;
        }
        return p;
    };
    const Case cases[] = {
        {base({{"purpose", "open"}}), -32602, invalid},
        {base({{"extra", true}}), -32602, invalid},
        {base({{"attachmentId", nullptr}}), -32602, invalid},
        {base({{"threadId", ""}}), -32602, invalid},
        {base({{"messageId", std::string(513, 'm')}}), -32602, invalid},
        {base({{"attachmentId", std::string(1025, 'a')}}), -32602, invalid},
        {base({{"attachmentId", std::string("a\0", 2)}}), -32602, invalid},
        {base({{"accountId", kDemo2}}), -32001, "Account changed. Refresh the mailbox."},
        {base({{"attachmentId", ""}}), -32004, "Attachment not found."},
        {base({{"messageId", "no-such-message"}}), -32004, "Message not found."},
        {base({{"threadId", "no-such-thread"}}), -32004, "Message not found."},
        {base({{"attachmentId", ""}, {"purpose", "preview"}}), -32004, "Attachment not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        auto answer = call("attachment.download", c.params);
        EXPECT_EQ(code(answer), c.code) << answer.dump();
        EXPECT_EQ(message(answer), c.message);
    }
    // null purpose is a saved download.
    auto saved = call("attachment.download", base({{"purpose", nullptr}}));
    ASSERT_EQ(code(saved), 0) << saved.dump();
    EXPECT_EQ(fs::path(saved["result"]["path"].get<std::string>()).parent_path(), downloads());
}

TEST_F(AttachmentsTest, WithoutAHomeFolderDownloadsFailAndNothingIsWritten) {
    ::unsetenv("HOME");
    for (const char* purpose : {"", "preview"}) {
        auto answer = download("demo-image", *purpose ? nlohmann::json(purpose) : nlohmann::json());
        EXPECT_EQ(code(answer), -32603);
        EXPECT_EQ(message(answer), "No home directory.");
    }
    EXPECT_FALSE(fs::exists(data_dir() / "attachment-previews"));
}

TEST_F(AttachmentsTest, ThumbnailsOfDraftAndMessageImages) {
    write_file(files() / "photo.png", parvex_core::demo::demo_image());
    write_file(files() / "notes.pdf", parvex_core::demo::demo_document());
    auto draft = make_draft(kDemo);
    auto attached = attach(draft, {(files() / "photo.png").string(), (files() / "notes.pdf").string()});
    ASSERT_EQ(code(attached), 0) << attached.dump();
    const auto& list = attached["result"]["draft"]["attachments"];
    ASSERT_EQ(list.size(), 2U);

    auto image = call("attachment.thumbnail",
                      {{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", list[0]["id"]}});
    ASSERT_EQ(code(image), 0) << image.dump();
    const fs::path png = image["result"]["path"].get<std::string>();
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_TRUE(png.string().starts_with((data_dir() / "thumbnails").string()));
    EXPECT_EQ(read_file(png).substr(1, 3), "PNG");
    auto pdf = call("attachment.thumbnail",
                    {{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", list[1]["id"]}});
    ASSERT_EQ(code(pdf), 0) << pdf.dump();
    EXPECT_TRUE(pdf["result"]["path"].is_null());

    auto message = call("attachment.thumbnail", {{"accountId", kDemo},
                                                 {"threadId", "demo-0"},
                                                 {"messageId", "msg-0"},
                                                 {"attachmentId", "demo-image"},
                                                 {"draftId", nullptr}});
    ASSERT_EQ(code(message), 0) << message.dump();
    EXPECT_TRUE(message["result"]["path"].is_string());
    EXPECT_NE(message["result"]["path"], image["result"]["path"]);

    // Another listed account's draft is served; its messages are not.
    auto other = make_draft(kDemo2);
    auto other_attached = attach(other, {(files() / "photo.png").string()}, kDemo2);
    ASSERT_EQ(code(other_attached), 0) << other_attached.dump();
    auto other_image = call("attachment.thumbnail",
                            {{"accountId", kDemo2},
                             {"draftId", other.id},
                             {"attachmentId", other_attached["result"]["draft"]["attachments"][0]["id"]}});
    EXPECT_EQ(code(other_image), 0) << other_image.dump();
    auto other_message = call("attachment.thumbnail", {{"accountId", kDemo2},
                                                       {"threadId", "demo-0"},
                                                       {"messageId", "msg-0"},
                                                       {"attachmentId", "demo-image"}});
    EXPECT_EQ(code(other_message), -32001);
}

TEST_F(AttachmentsTest, ThumbnailRefusals) {
    auto draft = make_draft(kDemo);
    struct Case {
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const std::string invalid = "Invalid RPC parameters.";
    const Case cases[] = {
        {{{"accountId", kDemo}, {"draftId", draft.id}, {"threadId", "demo-0"}, {"attachmentId", "x"}},
         -32602, invalid},
        {{{"accountId", kDemo}, {"draftId", draft.id}, {"messageId", "msg-0"}, {"attachmentId", "x"}},
         -32602, invalid},
        {{{"accountId", kDemo}, {"threadId", "demo-0"}, {"attachmentId", "demo-image"}}, -32602,
         invalid},
        {{{"accountId", kDemo}, {"draftId", nullptr}, {"attachmentId", "demo-image"}}, -32602,
         invalid},
        {{{"accountId", kDemo}, {"draftId", draft.id}}, -32602, invalid},
        {{{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", "x"}, {"size", 1}}, -32602,
         invalid},
        {{{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", std::string(1025, 'x')}},
         -32602, invalid},
        {{{"accountId", kDemo}, {"threadId", std::string(513, 't')}, {"messageId", "msg-0"},
          {"attachmentId", "demo-image"}},
         -32602, invalid},
        {{{"accountId", kDemo}, {"draftId", "missing"}, {"attachmentId", "x"}}, -32004,
         "Draft not found."},
        {{{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", "x"}}, -32004,
         "Attachment not found."},
        {{{"accountId", kDemo}, {"threadId", "demo-0"}, {"messageId", "nope"},
          {"attachmentId", "demo-image"}},
         -32004, "Message not found."},
        {{{"accountId", kDemo}, {"threadId", "demo-0"}, {"messageId", "msg-0"},
          {"attachmentId", "nope"}},
         -32004, "Attachment not found."},
        {{{"accountId", "nobody"}, {"draftId", draft.id}, {"attachmentId", "x"}}, -32001,
         "Account changed. Refresh the mailbox."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        auto answer = call("attachment.thumbnail", c.params);
        EXPECT_EQ(code(answer), c.code) << answer.dump();
        EXPECT_EQ(message(answer), c.message);
    }
}

TEST_F(AttachmentsTest, AttachingRefusesFoldersMissingFilesAndTooMuch) {
    const fs::path small = files() / "small.txt";
    write_file(small, "hello");
    const fs::path empty = files() / "empty.txt";
    write_file(empty, "");
    const fs::path big = files() / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, 25'000'001);  // sparse: no 25 MB written
    const fs::path exact = files() / "exact.bin";
    { std::ofstream(exact, std::ios::binary); }
    fs::resize_file(exact, 24'999'995);
    const fs::path dangling = files() / "dangling";
    fs::create_symlink(files() / "nowhere", dangling);
    const fs::path device_link = files() / "zero";
    fs::create_symlink("/dev/zero", device_link);

    struct Case {
        std::vector<fs::path> paths;
        std::string message;
    };
    const Case cases[] = {
        {{small, files(), small}, "Choose files, not folders."},
        {{files() / "missing.txt"}, "The selected file could not be read."},
        {{dangling}, "The selected file could not be read."},
        {{device_link}, "Choose files, not folders."},
        {{big}, "Attachments must total 25 MB or less."},
        {{exact, small, small}, "Attachments must total 25 MB or less."},
        {{empty}, "Empty files cannot be attached."},
    };
    auto draft = make_draft(kDemo);
    for (const auto& c : cases) {
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& p : c.paths)
            paths.push_back(p.string());
        SCOPED_TRACE(paths.dump());
        auto answer = attach(draft, paths);
        EXPECT_EQ(code(answer), -32000) << answer.dump();
        EXPECT_EQ(message(answer), c.message);
        // Nothing of a refused request is attached.
        auto stored = stored_draft(kDemo, draft.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->updated_at, draft.updated_at);
        EXPECT_TRUE(!stored->attachments || stored->attachments->empty());
    }
    // Exactly 25,000,000 bytes in total fits.
    auto fits = attach(draft, {exact.string(), small.string()});
    ASSERT_EQ(code(fits), 0) << fits.dump();
    EXPECT_EQ(fits["result"]["draft"]["attachments"].size(), 2U);
}

TEST_F(AttachmentsTest, AFileThatGrowsWhileItIsReadIsAttachedWholeOrRefused) {
    const fs::path growing = files() / "growing.log";
    write_file(growing, "start\n");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::ofstream out(growing, std::ios::binary | std::ios::app);
        const std::string chunk(1 << 20, 'g');
        for (int i = 0; i < 40 && !done.load(); ++i) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            out.flush();
        }
    });
    auto draft = make_draft(kDemo);
    auto answer = attach(draft, {growing.string()});
    done = true;
    writer.join();
    if (code(answer) == 0) {
        // The attachment's size is the byte count of what was stored, never more than allowed.
        const auto& a = answer["result"]["draft"]["attachments"][0];
        EXPECT_LE(a["size"].get<std::uint64_t>(), 25'000'000U);
        parvex_model::draft::DraftAttachment stored{a["id"], a["name"], a["size"], a["contentType"]};
        auto bytes = run_task(rt, parvex_store::co_call(engine->store().attachment(kDemo, stored)));
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes->size(), a["size"].get<std::uint64_t>());
    } else {
        EXPECT_EQ(message(answer), "Attachments must total 25 MB or less.");
    }
}

TEST_F(AttachmentsTest, AttachedNamesLoseLineBreaksAndRemovalDropsEveryCopy) {
    const fs::path odd = files() / "two\nlines.txt";
    write_file(odd, "x");
    auto draft = make_draft(kDemo);
    auto attached = attach(draft, {odd.string()});
    ASSERT_EQ(code(attached), 0) << attached.dump();
    EXPECT_EQ(attached["result"]["error"], false);
    EXPECT_EQ(attached["result"]["notice"], "");
    EXPECT_TRUE(attached["result"]["noticeDetails"].is_null());
    const auto& a = attached["result"]["draft"]["attachments"][0];
    EXPECT_EQ(a["name"], "twolines.txt");
    EXPECT_EQ(a["contentType"], "text/plain");

    // Reusing the old version after a change is a conflict.
    auto stale = attach(draft, {odd.string()});
    EXPECT_EQ(code(stale), -32009);
    EXPECT_EQ(message(stale), "Draft changed. Reload it before saving.");

    // A draft that lists the same attachment twice loses both.
    auto stored = *stored_draft(kDemo, draft.id);
    stored.attachments->push_back(stored.attachments->front());
    ASSERT_TRUE(run_task(rt, parvex_store::co_call(engine->store().save_draft(kDemo, stored))).ok());
    nlohmann::json params{{"accountId", kDemo},
                          {"draftId", draft.id},
                          {"expectedUpdatedAt", stored.updated_at},
                          {"attachmentId", "not-listed"}};
    auto unknown = call("draft.removeAttachment", params);
    EXPECT_EQ(code(unknown), -32602);
    EXPECT_EQ(message(unknown), "Attachment not found.");
    params["attachmentId"] = a["id"];
    auto removed = call("draft.removeAttachment", params);
    ASSERT_EQ(code(removed), 0) << removed.dump();
    EXPECT_TRUE(removed["result"]["draft"]["attachments"].empty());
    EXPECT_GT(removed["result"]["draft"]["updatedAt"].get<std::int64_t>(), stored.updated_at);
    EXPECT_EQ(removed["result"].size(), 3U);
}

TEST_F(AttachmentsTest, AttachParameterRefusals) {
    auto draft = make_draft(kDemo);
    const std::string small = (files() / "small.txt").string();
    write_file(small, "hello");
    const std::int64_t v = draft.updated_at;
    const std::string invalid = "Invalid RPC parameters.";
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 51; ++i)
        many.push_back(small);
    struct Case {
        const char* method;
        nlohmann::json params;
        std::int64_t code;
        std::string message;
    };
    const Case cases[] = {
        {"draft.attach", {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v}, {"paths", many}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v},
          {"paths", {"relative/file.txt"}}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v}, {"paths", {""}}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v},
          {"paths", {"/" + std::string(4096, 'p')}}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v},
          {"paths", {small + std::string("\0x", 2)}}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v}, {"paths", small}},
         -32602, invalid},
        {"draft.attach", {{"accountId", kDemo}, {"draftId", draft.id}, {"paths", {small}}}, -32602,
         "expectedUpdatedAt is required."},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", -1}, {"paths", {small}}},
         -32602, invalid},
        {"draft.attach",
         {{"accountId", kDemo}, {"draftId", "missing"}, {"expectedUpdatedAt", v}, {"paths", {small}}},
         -32004, "Draft not found."},
        {"draft.attach",
         {{"accountId", "nobody"}, {"draftId", draft.id}, {"expectedUpdatedAt", v},
          {"paths", {small}}},
         -32001, "Account changed. Refresh the mailbox."},
        {"draft.removeAttachment",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v}}, -32602, invalid},
        {"draft.removeAttachment",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v},
          {"attachmentId", std::string(1025, 'a')}},
         -32602, invalid},
        {"draft.removeAttachment",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"attachmentId", "a"}}, -32602,
         "expectedUpdatedAt is required."},
        {"draft.removeAttachment",
         {{"accountId", kDemo}, {"draftId", draft.id}, {"expectedUpdatedAt", v + 1},
          {"attachmentId", "a"}},
         -32009, "Draft changed. Reload it before saving."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump().substr(0, 200));
        auto answer = call(c.method, c.params);
        EXPECT_EQ(code(answer), c.code) << answer.dump().substr(0, 300);
        EXPECT_EQ(message(answer), c.message);
    }
    // Fifty paths are accepted; an empty list still gives the draft a new version.
    many.erase(many.begin());
    auto fifty = attach(draft, many);
    ASSERT_EQ(code(fifty), 0) << fifty.dump().substr(0, 300);
    EXPECT_EQ(fifty["result"]["draft"]["attachments"].size(), 50U);
    auto current = *stored_draft(kDemo, draft.id);
    auto none = attach(current, nlohmann::json::array());
    ASSERT_EQ(code(none), 0);
    EXPECT_GT(none["result"]["draft"]["updatedAt"].get<std::int64_t>(), current.updated_at);
}

}  // namespace compose_attachments
