#pragma once

#include "platform/run_at_startup.h"

#include <memory>

// The run-at-login entry of the platform the program was built for; the build picks the
// backend.
std::unique_ptr<RunAtStartup> createSystemRunAtStartup();
