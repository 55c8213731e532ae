#pragma once

#include "core/app_handle.h"
#include "settings/app_settings.h"
#include "settings/settings_record.h"

namespace parlavo::settings {

// The one way the program reads its settings: the stored record, or the defaults when there
// is nothing usable, brought up to date by the migrations and carrying the token pair of the
// credential store. Never fails. Settings are not cached: every user calls it again.
// Blocking (files and the credential store); any thread. It is one read-modify-write of the
// settings file: the file's lock is held while it reads the file and the credential store,
// takes tokens over, migrates and saves.
AppSettings load_settings(core::AppHandle const& app);

// The same load inside a read-modify-write that is already under way, for a writer that
// stores what it changes in the loaded record.
AppSettings load_settings(SettingsFile& file);

// Start-up: logs an error when the settings file cannot be opened (a folder in its place, no
// permission). load_settings stands in the defaults silently, as it runs for every command
// and dictation, and every save is refused until the file is fixed; this is where the user's
// log says why. False when the file cannot be opened.
bool check_settings_file(core::AppHandle const& app);

}
