#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/store_error.h"

// Replaces a file's content so that a reader, or the next start after a crash, finds either
// the old content or the new one, never a mix: the text goes to a temporary file in the
// same folder (mode 0600), is flushed to disk and then renamed over the target.
namespace parlavo::core {

StoreResult<void> write_file_atomically(std::filesystem::path const& path, std::string_view contents);

// Removes the temporary files that writes of `path` left behind when their process was
// killed before the rename ("<name>.tmp-" and six letters or digits, beside it). Only regular
// files go; a link of that name is not ours and is neither followed nor removed. The
// temporaries of this process's own writes in flight stay, whatever name they were made under.
void remove_stale_temporaries(std::filesystem::path const& path);

// The same for every file of the folder `dir` at once: what interrupted writes of any of its
// files left behind.
void remove_stale_temporaries_in(std::filesystem::path const& dir);

// Creates `dir` with mode 0700 (its missing parents with the default mode); an existing
// folder is left as it is.
StoreResult<void> create_private_directory(std::filesystem::path const& dir);

// Runs between the flushed write of the temporary file and the rename; an error returned
// here fails the write as a real failure would. Pass an empty function to remove the hook.
using AtomicWriteHook = std::function<StoreResult<void>(std::filesystem::path const& temporary_file)>;
void set_atomic_write_hook_for_testing(AtomicWriteHook hook);

}
