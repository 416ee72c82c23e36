/*
 * Implements the scratch folder and the file helpers. TempDir picks a random name below the system
 * temp folder and owns that folder until it is destroyed. readFile and writeFile move whole files
 * as raw bytes and throw when the file cannot be opened. outputDir and sourceFile build paths from
 * an environment variable and a build-time macro.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zorv::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash just draws another
    // random number; after 100 clashes the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("zorvtest-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added back first so that a folder a test made read-only can still be
    // removed; errors are kept in ec rather than thrown.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path outputDir() {
    const char* env = std::getenv("ZORV_TEST_OUT");
    std::filesystem::path dir = env ? env : std::filesystem::temp_directory_path() / "zorv-test-output";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path sourceFile(std::string_view relative) {
    return std::filesystem::path(ZORV_SOURCE_DIR) / "tests" / relative;
}

}  // namespace zorv::test
