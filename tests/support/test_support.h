#pragma once
// Helpers shared by the tests: scratch folders, whole-file reads and writes, and the
// folder where tests leave artefacts (screenshots) for a person to look at.

#include <filesystem>
#include <string>
#include <string_view>

namespace zorv::test {

// A fresh folder below the system temp folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view bytes);

// The build's test-output folder (ZORV_TEST_OUT), created on demand.
std::filesystem::path outputDir();

// Path of a file kept under tests/ in the source tree.
std::filesystem::path sourceFile(std::string_view relative);

}  // namespace zorv::test
