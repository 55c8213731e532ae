/*
 * Builds a table of compressed web files and answers requests from it. from_files compresses each
 * file and collects the script hashes; serve picks an entry, decompresses it, and for a page joins
 * the global hashes with the page's own to complete the configured policy. Both sides rely on the
 * same paths: the page hashes are filed under the entry's path and looked up by it. Serving
 * changes nothing in the table and returns copies.
 */
#include "shell/embedded_assets.h"

#include <algorithm>
#include <array>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "shell/detail/asset_path.h"
#include "shell/detail/brotli.h"
#include "shell/detail/content_policy.h"
#include "shell/detail/inline_scripts.h"

namespace parlavo::shell {

namespace {

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

// The kinds of file the web build emits. Scripts are "text/javascript", the type the HTML
// standard names for them.
constexpr std::array content_types{
    ContentType{".html", "text/html"},    ContentType{".js", "text/javascript"}, ContentType{".css", "text/css"},
    ContentType{".svg", "image/svg+xml"}, ContentType{".png", "image/png"},      ContentType{".woff2", "font/woff2"},
};

std::string_view content_type_of(std::string_view path)
{
    // The comparison is exact on the end of the path, so letter case counts, and a path that
    // matches no row is served as plain bytes.
    for (auto const& [extension, type] : content_types) {
        if (path.ends_with(extension))
            return type;
    }
    return "application/octet-stream";
}

}

EmbeddedAssetTable::EmbeddedAssetTable(std::vector<Entry> entries, std::vector<std::string> global_script_hashes,
                                       std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes)
    : m_entries(std::move(entries))
    , m_global_script_hashes(std::move(global_script_hashes))
    , m_page_script_hashes(std::move(page_script_hashes))
{
}

EmbeddedAssetTable EmbeddedAssetTable::from_files(std::map<std::string, std::string> const& files)
{
    std::vector<Entry> entries;
    std::vector<std::string> global_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;
    // The map's order is the paths' byte order, the order the global hashes are listed in.
    for (auto const& [path, content] : files) {
        entries.push_back({.path = path, .brotli = detail::brotli_compress(content)});
        // A script file is hashed whole, while a page contributes one hash for each inline script.
        // The hash of a script file goes into the global list and thus into the policy of every
        // page.
        if (path.ends_with(".js"))
            global_hashes.push_back(script_hash_source(content));
        if (path.ends_with(".html")) {
            std::vector<std::string> hashes;
            for (auto const script : detail::inline_scripts(content))
                hashes.push_back(script_hash_source(script));
            // Pages without inline scripts get no entry; serve takes a missing entry to mean no
            // extra hashes.
            if (!hashes.empty())
                page_hashes.emplace(path, std::move(hashes));
        }
    }
    return EmbeddedAssetTable(std::move(entries), std::move(global_hashes), std::move(page_hashes));
}

std::optional<ServedAsset> EmbeddedAssetTable::serve(std::string_view request_path,
                                                     std::optional<std::string_view> configured_policy) const
{
    Entry const* found = nullptr;
    // The candidates are tried in the order given and the first one present in the table wins, so
    // their order decides which fallback applies.
    for (auto const& candidate : detail::asset_path_candidates(request_path)) {
        auto const it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](Entry const& entry) { return entry.path == candidate; });
        if (it != m_entries.end()) {
            found = &*it;
            break;
        }
    }
    if (found == nullptr)
        return std::nullopt;

    // The table holds only compressed streams, so the body is unpacked anew for each request. A
    // stream that fails to unpack gives the same answer as a missing file.
    auto body = detail::brotli_decompress(found->brotli);
    if (!body)
        return std::nullopt;

    ServedAsset served{
        .path = found->path,
        .content_type = std::string(content_type_of(found->path)),
        .body = std::move(*body),
        .content_security_policy = std::nullopt,
    };
    // The policy follows the entry that answered, not the path asked for: "/settings" is
    // the main page and must carry its hashes, or none of its scripts would run.
    if (configured_policy && found->path.ends_with(".html")) {
        // A copy, since the page's own hashes are appended to it and the shared list must stay as
        // it is.
        std::vector<std::string> hashes = m_global_script_hashes;
        if (auto const page = m_page_script_hashes.find(found->path); page != m_page_script_hashes.end())
            hashes.insert(hashes.end(), page->second.begin(), page->second.end());
        served.content_security_policy = detail::policy_with_script_hashes(*configured_policy, hashes);
    }
    return served;
}

std::string script_hash_source(std::string_view text)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash covers the exact bytes: a browser compares it with the script's text as delivered,
    // so a changed space or line break would block the script.
    SHA256(reinterpret_cast<unsigned char const*>(text.data()), text.size(), digest.data());
    // Base64 of 32 bytes is 44 characters with its padding; EVP_EncodeBlock adds a NUL.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    // The returned length leaves out the NUL. The 32 bytes make (32 + 2) / 3 = 11 groups of 4, so
    // length is 44 in a buffer of 45, and the finished source has 8 + 44 + 1 = 53 characters.
    int const length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char const*>(encoded.data()), static_cast<std::size_t>(length))
           + "'";
}

}
