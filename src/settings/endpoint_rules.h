#pragma once

#include <string>
#include <string_view>

#include "settings/app_settings.h"

// Small rules every backend caller and the speech session share: which base URL requests go
// to, and how a configured language becomes a language hint. Pure functions; any thread.
namespace parlavo::settings {

// The settings' proxy_url when it is a non-local https URL, otherwise the built-in API base
// URL; returned unchanged, trailing "/" included (callers strip it before appending a path).
std::string effective_api_base_url(AppSettings const& settings);

// Whether the URL names this machine: after full Unicode lower-casing it contains
// "://localhost", "://127.0.0.1" or "://[::1]" anywhere (no URL parsing).
bool is_localhost_url(std::string_view url);

// "pt-BR" -> "pt", "fr-CA" -> "fr", "EN-us" -> "EN": the part before the first "-", case
// kept, nothing trimmed.
std::string normalize_language_code(std::string_view code);

}
