// A unique temporary directory per test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace parvex_store::testing {

class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "parvex-store-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        path_ = p != nullptr ? std::string(p) : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // A data directory inside the temporary one (not created yet).
    std::string data_dir() const { return path_ + "/data"; }

  private:
    std::string path_;
};

}  // namespace parvex_store::testing
