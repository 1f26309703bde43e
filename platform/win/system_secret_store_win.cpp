/*
 * Hands out a new Windows Credential Manager store, owned by the caller.
 */
#include "platform/system_secret_store.h"
#include "platform/win/win_credential_secret_store.h"

std::unique_ptr<SecretStore> createSystemSecretStore()
{
    return std::make_unique<WinCredentialSecretStore>();
}
