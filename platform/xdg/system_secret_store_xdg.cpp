/*
 * Makes the QtKeychain store, with its default time limit, this system's secret store.
 */
#include "platform/system_secret_store.h"
#include "platform/xdg/keychain_secret_store.h"

std::unique_ptr<SecretStore> createSystemSecretStore()
{
    return std::make_unique<KeychainSecretStore>();
}
