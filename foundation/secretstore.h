#pragma once
// Protected, reversible storage of secrets (passwords) in the settings file. The stored
// form is "k7sbox1:" followed by Base64 of a random nonce and a libsodium secretbox,
// sealed with a random per-user key kept in a file only its owner can read, outside the
// component's root folder. A value without that prefix is a plain value from an older
// file and is read as it stands.

#include <QString>

#include <optional>

namespace MSecretStore {

// The key file: $XDG_CONFIG_HOME (default $HOME/.config) + "/K7Driver/secret.key".
QString keyFilePath();

// True when aStored is in the protected form.
bool isProtected(const QString& aStored);

// The protected form of aSecret (an empty secret stays empty). No value when the key
// cannot be read or made: the caller must then not store the secret at all.
std::optional<QString> protect(const QString& aSecret);

// The secret behind aStored: a plain value as it stands, a protected one opened with the
// key. No value when the protected form cannot be opened (no key, another user's key,
// damaged text).
std::optional<QString> unprotect(const QString& aStored);

} // namespace MSecretStore
