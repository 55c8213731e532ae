// Build tool: turns the web build's output folder and the data under app_config/ into the
// C++ source of the program's built-in data. It checks the data the way the program does at
// start-up (with the same code), so a value that does not parse fails the build instead.
//
// embed_assets --dist DIR --configuration FILE --capability FILE --permissions DIR --output FILE

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/application_context.h"
#include "source_writer.h"

namespace fs = std::filesystem;
using namespace parlavo;

namespace {

// All five paths are required; an empty one means that its flag was not given.
struct Options {
    fs::path dist;
    fs::path configuration;
    fs::path capability;
    fs::path permissions;
    fs::path output;
};

// Reads the arguments in pairs of flag and value. An unknown flag ends the parsing with no result,
// and a flag given twice keeps its last value.
std::optional<Options> parse_arguments(int argc, char** argv)
{
    Options options;
    // The map points into `options`, so the loop below fills the fields directly and the check
    // after it can visit all of them.
    std::map<std::string, fs::path*> const flags{
        {"--dist", &options.dist},
        {"--configuration", &options.configuration},
        {"--capability", &options.capability},
        {"--permissions", &options.permissions},
        {"--output", &options.output},
    };
    for (int i = 1; i + 1 < argc; i += 2) {
        auto const flag = flags.find(argv[i]);
        if (flag == flags.end())
            return std::nullopt;
        *flag->second = argv[i + 1];
    }
    for (auto const& [name, path] : flags) {
        if (path->empty())
            return std::nullopt;
    }
    return options;
}

// Opened in binary mode, so that the bytes are embedded exactly as they are on disk.
std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    // For an empty file this inserts nothing, which marks only `content` as failed. That state is
    // not looked at, so the result is an empty string and not an error.
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

// Returns false so that a caller can report an error and leave in one statement.
bool fail(std::string const& message)
{
    std::cerr << "embed_assets: " << message << '\n';
    return false;
}

// Every file under `dist`, keyed by its path inside it with a leading "/".
bool read_web_files(fs::path const& dist, std::map<std::string, std::string>& files)
{
    std::error_code error;
    // Checked first, so that a folder without a build gets a clear message. With the error code, a
    // missing folder counts as "not a file" and does not throw.
    if (!fs::is_regular_file(dist / "index.html", error))
        return fail("no web build in " + dist.string() + " (index.html is missing)");
    // An error while opening or advancing also ends the loop, so it looks like the normal end
    // until `error` is checked below.
    for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        auto content = read_file(it->path());
        if (!content)
            return fail("cannot read " + it->path().string());
        // For example, assets/main.js inside `dist` gets the key "/assets/main.js", with forward
        // slashes on every platform. The map sorts by this key, so the order in which the folder
        // is listed does not matter.
        files.emplace("/" + it->path().lexically_relative(dist).generic_string(), std::move(*content));
    }
    if (error)
        return fail("cannot list " + dist.string() + ": " + error.message());
    return true;
}

// Takes only the .json files directly in the folder, without going into subfolders, and appends
// their contents to `manifests`.
bool read_permission_manifests(fs::path const& folder, std::vector<std::string>& manifests)
{
    std::error_code error;
    std::vector<fs::path> paths;
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".json")
            paths.push_back(entry.path());
    }
    // A folder that cannot be opened gives an empty range, so without this check it would pass for
    // a folder with no manifests.
    if (error)
        return fail("cannot list " + folder.string() + ": " + error.message());
    // Sorted, so that the generated source is the same from one build to the next.
    std::sort(paths.begin(), paths.end());
    for (auto const& path : paths) {
        auto content = read_file(path);
        if (!content)
            return fail("cannot read " + path.string());
        manifests.push_back(std::move(*content));
    }
    return true;
}

// Leaves an identical file alone, so its modification time stays and a build system sees no reason
// to recompile it. A file that is missing or cannot be read gives no value, which equals no
// string, so it is written.
bool write_if_changed(fs::path const& path, std::string const& content)
{
    if (read_file(path) == content)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the check, because buffered bytes may fail to reach the disk only when they
    // are flushed.
    out.close();
    if (!out)
        return fail("cannot write " + path.string());
    return true;
}

// Reads all the inputs, assembles the program's context from them as a check, and writes the
// output last. Any failure before that leaves the earlier output as it was.
bool run(Options const& options)
{
    embed_assets::BuiltInTexts texts;
    auto configuration = read_file(options.configuration);
    auto capability = read_file(options.capability);
    if (!configuration)
        return fail("cannot read " + options.configuration.string());
    if (!capability)
        return fail("cannot read " + options.capability.string());
    texts.configuration = std::move(*configuration);
    texts.capability = std::move(*capability);
    if (!read_permission_manifests(options.permissions, texts.permission_manifests))
        return false;

    std::map<std::string, std::string> files;
    if (!read_web_files(options.dist, files))
        return false;
    auto const assets = shell::EmbeddedAssetTable::from_files(files);

    shell::BuiltInSources sources{
        .configuration = texts.configuration,
        .capability = texts.capability,
        .permission_manifests = {texts.permission_manifests.begin(), texts.permission_manifests.end()},
        .assets = assets,
    };
    // Only whether this succeeds matters here; the source is written from `texts` and `assets`,
    // not from the context.
    auto const context = shell::assemble_application_context(std::move(sources));
    if (!context.has_value())
        return fail(context.error().to_string());

    return write_if_changed(options.output, embed_assets::built_in_source(texts, assets));
}

}

// Exits with 2 for a wrong command line, 1 when a step failed and 0 on success, which includes an
// output that was already up to date.
int main(int argc, char** argv)
{
    auto const options = parse_arguments(argc, argv);
    if (!options) {
        std::cerr << "usage: embed_assets --dist DIR --configuration FILE --capability FILE --permissions DIR "
                     "--output FILE\n";
        return 2;
    }
    return run(*options) ? 0 : 1;
}
