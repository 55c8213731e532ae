/*
 * Gives tests a scratch folder tied to an object's lifetime, and small helpers to write, read and
 * find files in it or elsewhere.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace parlavo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "parlavo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~TempDir()
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string read_text_file(std::filesystem::path const& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The entries of `dir` whose file name starts with `prefix`.
inline std::vector<std::filesystem::path> files_starting_with(std::filesystem::path const& dir, std::string_view prefix)
{
    // Looks at `dir` itself, not its subfolders; the order of the results is unspecified.
    std::vector<std::filesystem::path> found;
    for (auto const& item : std::filesystem::directory_iterator(dir))
        if (item.path().filename().string().starts_with(prefix))
            found.push_back(item.path());
    return found;
}

}
