#pragma once

// Windows only. Free of Qt, as win_registry is: the tests of the registry routines themselves
// and of the class on top of them share it.

#include "platform/win/win_registry.h"

#include <map>

// The system's registry, except that keys opened under the roots named here refuse changes:
// setting or deleting a value through them fails with the status given, as it does on Windows
// for a key that was opened without the right to change it, whether or not the value is there.
// Reading is left alone. Wine enforces no registry permissions, so without this a user who may
// not write under HKEY_LOCAL_MACHINE cannot be met.
class FakeRegistryCalls final : public RegistryCalls
{
public:
    // Roots whose keys refuse RegSetValueExA, and RegDeleteValueA, with that status.
    std::map<HKEY, LONG> refuseWrites;
    std::map<HKEY, LONG> refuseDeletes;

    LONG openKey(HKEY root, const char *subKey, HKEY *key) override
    {
        const LONG status = RegistryCalls::openKey(root, subKey, key);
        if (status == ERROR_SUCCESS)
            m_rootOf[*key] = root;
        return status;
    }
    LONG setValue(HKEY key, const char *valueName, DWORD type, const BYTE *data,
                  DWORD size) override
    {
        if (const LONG *refusal = refusalFor(refuseWrites, key))
            return *refusal;
        return RegistryCalls::setValue(key, valueName, type, data, size);
    }
    LONG deleteValue(HKEY key, const char *valueName) override
    {
        if (const LONG *refusal = refusalFor(refuseDeletes, key))
            return *refusal;
        return RegistryCalls::deleteValue(key, valueName);
    }
    LONG closeKey(HKEY key) override
    {
        m_rootOf.erase(key);
        return RegistryCalls::closeKey(key);
    }

    // Keys opened and not yet closed: a routine that leaves one open leaks a handle.
    std::size_t openKeys() const { return m_rootOf.size(); }

private:
    const LONG *refusalFor(const std::map<HKEY, LONG> &refusals, HKEY key) const
    {
        const auto opened = m_rootOf.find(key);
        if (opened == m_rootOf.end())
            return nullptr;
        const auto refused = refusals.find(opened->second);
        return refused == refusals.end() ? nullptr : &refused->second;
    }

    std::map<HKEY, HKEY> m_rootOf;
};
