// The main() of every test program: GoogleTest's, plus a choice of the tests one folder defines.
//
// A library's test folders build into one program, so their sources share unity batches; ctest
// still runs each folder as its own test, in its own process:
//   --parvex_tests_in=<dir>           only the tests defined in files directly in <dir>
//   --parvex_tests_not_in=<d1>:<d2>   only the tests defined in files outside those folders
// A folder is named from the repository root (`store/tests/tables`); a test's file is the path
// its TEST macro saw, absolute or relative, so a folder matches the end of that file's directory.
// Both choices narrow --gtest_filter (or GTEST_FILTER) rather than replace it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kInFlag = "--parvex_tests_in=";
constexpr std::string_view kNotInFlag = "--parvex_tests_not_in=";

std::vector<std::string> split_folders(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto colon = list.find(':');
        std::string_view item = list.substr(0, colon);
        while (item.size() > 1 && item.back() == '/')
            item.remove_suffix(1);
        if (!item.empty())
            out.emplace_back(item);
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    return out;
}

// True when the directory of `file` is `folder`, compared from the end on whole path segments.
bool defined_in(std::string_view file, std::string_view folder) {
    const auto slash = file.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? "" : file.substr(0, slash);
    if (dir.size() < folder.size() || dir.substr(dir.size() - folder.size()) != folder)
        return false;
    return dir.size() == folder.size() || dir[dir.size() - folder.size() - 1] == '/';
}

bool defined_in_any(std::string_view file, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        if (defined_in(file, folder))
            return true;
    }
    return false;
}

// Adds the tests that the folder choice leaves out to the negative part of the filter.
std::string narrowed_filter(const std::string& filter, const std::vector<std::string>& excluded) {
    std::string out = filter.empty() ? "*" : filter;
    out += out.find('-') == std::string::npos ? '-' : ':';
    for (std::size_t i = 0; i < excluded.size(); ++i) {
        if (i > 0)
            out += ':';
        out += excluded[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);

    std::vector<std::string> in;
    std::vector<std::string> not_in;
    bool chosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kInFlag)) {
            in = split_folders(arg.substr(kInFlag.size()));
            chosen = true;
        } else if (arg.starts_with(kNotInFlag)) {
            not_in = split_folders(arg.substr(kNotInFlag.size()));
            chosen = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }

    if (chosen) {
        std::vector<std::string> excluded;
        const auto& unit = *testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const auto& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const auto& info = *suite.GetTestInfo(t);
                const std::string_view file = info.file();
                const bool wanted = (in.empty() || defined_in_any(file, in)) &&
                                    !defined_in_any(file, not_in);
                if (!wanted)
                    excluded.push_back(std::string(info.test_suite_name()) + "." + info.name());
            }
        }
        if (!excluded.empty())
            GTEST_FLAG_SET(filter, narrowed_filter(GTEST_FLAG_GET(filter), excluded));
    }
    return RUN_ALL_TESTS();
}
