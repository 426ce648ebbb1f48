// The open-source licences shipped with the client: the components, their versions and licences,
// and the full licence texts, as the build writes them into `open-source-licenses.json` from what
// the programs really link and embed. Read once per process, never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::settings {

struct LicenceFile {
    std::string name;
    std::uint64_t text = 0;  // index into `Licences::texts`
    friend bool operator==(const LicenceFile&, const LicenceFile&) = default;
};

struct LicensedComponent {
    std::string name;
    std::string version;
    std::string license;
    std::vector<LicenceFile> files;
    friend bool operator==(const LicensedComponent&, const LicensedComponent&) = default;
};

struct Licences {
    std::vector<LicensedComponent> components;
    std::vector<std::string> texts;
    friend bool operator==(const Licences&, const Licences&) = default;
};

// Parses the file's text strictly: a missing or mistyped key, a key twice in one object or
// anything after the object gives none. Unknown keys are ignored.
std::optional<Licences> parse_licences(std::string_view text);
// The first readable path decides: its valid contents, or empty when invalid.
Licences load_licences_from_paths(const std::vector<std::filesystem::path>& paths);
// Where the file is looked for: beside the program (the build tree and an installed program's
// share folder), then the build folder the client was built in.
std::vector<std::filesystem::path> licence_paths(
    const std::optional<std::filesystem::path>& program, const std::filesystem::path& build_folder);

// "licenses" leads back to "general", a licence page to "licenses"; other pages have no back.
std::optional<std::string> back_detail(std::string_view page);
// The component index of a licence page id ("license-3", "license-+3", "license-03"), or none.
std::optional<std::uint64_t> licence_page_index(std::string_view page);

}  // namespace parvex_client::settings
