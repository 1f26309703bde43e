#pragma once

#include "platform/secret_store.h"

#include <memory>

// The keyring of the platform the program was built for, as the program reads it; the build
// picks the backend. For helpers that read the program's passwords without the program.
std::unique_ptr<SecretStore> createSystemSecretStore();
