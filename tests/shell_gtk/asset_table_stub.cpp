// Stand-in for the embedded asset table and the capability set until their implementation
// is on this branch: files kept uncompressed, the lookup and policy rules as the shell needs
// them in these tests. Removed when the real implementation arrives.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fnmatch.h>

#include <regex>

#include "shell/capability_set.h"
#include "shell/embedded_assets.h"

namespace parlavo::shell {

EmbeddedAssetTable::EmbeddedAssetTable(std::vector<Entry> entries, std::vector<std::string> global_script_hashes,
                                       std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes)
    : m_entries(std::move(entries))
    , m_global_script_hashes(std::move(global_script_hashes))
    , m_page_script_hashes(std::move(page_script_hashes))
{
}

// Builds the table from plain file contents. Paths must start with a slash, because serve() puts
// one before each name it looks up; a key without it would be stored but not found.
EmbeddedAssetTable EmbeddedAssetTable::from_files(std::map<std::string, std::string> const& files)
{
    std::vector<Entry> entries;
    std::vector<std::string> global;
    std::map<std::string, std::vector<std::string>, std::less<>> pages;
    // Matches script elements without a src attribute and captures their body. [\s\S] lets the
    // body span lines, and the lazy *? stops at the first closing tag, so two scripts on a page
    // are not merged into one.
    std::regex const inline_script(R"(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)");
    for (auto const& [path, content] : files) {
        // The bytes go uncompressed into the field that serve() reads back as brotli, also without
        // decoding.
        entries.push_back({path, std::vector<std::uint8_t>(content.begin(), content.end())});
        if (path.ends_with(".js"))
            global.push_back(script_hash_source(content));
        if (path.ends_with(".html")) {
            // A page gets an entry only if it has an inline script, so serve() must look it up
            // with find and accept a miss.
            for (std::sregex_iterator it(content.begin(), content.end(), inline_script), end; it != end; ++it)
                pages[path].push_back(script_hash_source((*it)[1].str()));
        }
    }
    return EmbeddedAssetTable(std::move(entries), std::move(global), std::move(pages));
}

std::optional<ServedAsset> EmbeddedAssetTable::serve(std::string_view request_path,
                                                     std::optional<std::string_view> configured_policy) const
{
    std::string path(request_path);
    // Reduces the request to a bare name: "/settings/" becomes "settings", while "/" becomes empty
    // and then "index.html".
    if (path.ends_with('/'))
        path.pop_back();
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    // The first match wins. For "settings" the order is /settings, /settings.html,
    // /settings/index.html, then /index.html, so an unknown path gets the index page and nullopt
    // is returned only if the table lacks that too.
    for (auto const& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        for (auto const& entry : m_entries) {
            if (entry.path != "/" + candidate)
                continue;
            ServedAsset served{entry.path, "application/octet-stream",
                               std::string(entry.brotli.begin(), entry.brotli.end()), std::nullopt};
            if (entry.path.ends_with(".html"))
                served.content_type = "text/html";
            else if (entry.path.ends_with(".js"))
                served.content_type = "text/javascript";
            else if (entry.path.ends_with(".css"))
                served.content_type = "text/css";
            // Only HTML carries a policy, and only when one is configured. The script-src
            // directive is appended to it with the hashes of all .js files plus those of this
            // page's own inline scripts, so one page's inline script is not admitted on another.
            if (entry.path.ends_with(".html") && configured_policy) {
                std::string script_src = "script-src 'self'";
                for (auto const& hash : m_global_script_hashes)
                    script_src += " " + hash;
                if (auto page = m_page_script_hashes.find(entry.path); page != m_page_script_hashes.end())
                    for (auto const& hash : page->second)
                        script_src += " " + hash;
                served.content_security_policy = std::string(*configured_policy) + "; " + script_src;
            }
            return served;
        }
    }
    return std::nullopt;
}

// Returns a policy source such as 'sha256-…' with its quotes. The hash covers the exact bytes, so
// even a changed space inside a script gives another value.
std::string script_hash_source(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(text.data()), text.size(), digest);
    // The 32 digest bytes encode to 44 characters plus the terminating NUL that EVP_EncodeBlock
    // writes, which fits in 64.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// A command without a grant is refused, as is a grant limited to local pages when the caller is
// not one. Otherwise one matching window pattern is enough, and an empty pattern list admits no
// window.
bool CapabilitySet::admits(std::string_view command, std::string_view window_label, bool own_page) const
{
    auto found = m_allowed.find(command);
    if (found == m_allowed.end() || (found->second.local_pages_only && !own_page))
        return false;
    // fnmatch needs a NUL-terminated string, which a string_view does not guarantee. With its
    // flags at 0, "recording-*" matches "recording-overlay".
    std::string const label(window_label);
    for (auto const& pattern : found->second.windows)
        if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0)
            return true;
    return false;
}

}
