#pragma once

#include "shell/application_context.h"

// The program's own application context, from the data the build embedded (the library
// parlavo_built_in, generated from app_config/ and the web build). Called once at start-up,
// before the shell exists, on the thread that builds the context.
namespace parlavo::shell {

// Ends the process with a fatal error when a built-in value does not parse; the build checks
// the same values, so a program that was built never does.
ApplicationContext build_application_context();

}
