#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The web interface's files, compiled into the program: each file of the web build as a
// Brotli stream under its path ("/index.html", "/assets/main-XXXXXXXX.js"), with the SHA-256
// hash sources of the scripts that the content security policy of each page admits.
//
// The table of the program is generated from the web build by tools/embed_assets; tests
// build small tables from files in memory with `from_files`. Read-only once built; any
// thread may use it.
namespace parlavo::shell {

// A page or file as the shell serves it.
struct ServedAsset {
    // The table path that answered the request ("/index.html" for "/settings").
    std::string path;
    std::string content_type;
    std::string body;
    // The page's policy, for pages (".html") when a policy is configured.
    std::optional<std::string> content_security_policy;
};

class EmbeddedAssetTable {
public:
    struct Entry {
        std::string path;
        std::vector<std::uint8_t> brotli;
    };

    EmbeddedAssetTable() = default;
    // `global_script_hashes` apply to every page, `page_script_hashes` to one page each;
    // each is a hash source "'sha256-...'".
    EmbeddedAssetTable(std::vector<Entry> entries, std::vector<std::string> global_script_hashes,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes);

    // Compresses `files` (path -> content) and hashes their scripts as the build does: every
    // ".js" file, and the inline scripts of every ".html" page.
    static EmbeddedAssetTable from_files(std::map<std::string, std::string> const& files);

    // The file a web view asked for with `request_path`, after the fallbacks of the lookup
    // (so "/" and "/settings" give "/index.html"), with its policy built from
    // `configured_policy`. None when even "/index.html" is missing or the entry cannot be
    // decompressed.
    std::optional<ServedAsset> serve(std::string_view request_path,
                                     std::optional<std::string_view> configured_policy) const;

    std::vector<Entry> const& entries() const { return m_entries; }
    std::vector<std::string> const& global_script_hashes() const { return m_global_script_hashes; }
    std::map<std::string, std::vector<std::string>, std::less<>> const& page_script_hashes() const
    {
        return m_page_script_hashes;
    }

private:
    std::vector<Entry> m_entries;
    std::vector<std::string> m_global_script_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> m_page_script_hashes;
};

// "'sha256-" + base64(SHA-256(text)) + "'".
std::string script_hash_source(std::string_view text);

}
