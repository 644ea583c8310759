#pragma once
// Reading the vault file's two JSON texts straight into what the vault needs, without building a DOM of
// thousands of accounts first. Both readers accept exactly the texts that nlohmann's parser (with the depth
// bound of json.h) and Account::fromJson accept, and give the same values; everything else throws.

#include "account.h"
#include "json.h"

#include <QByteArray>
#include <QList>
#include <stdexcept>
#include <string_view>

namespace zendari {

// Whatever the readers refuse. Its text names no content of the file.
class VaultTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SealedVault {
    QByteArray nonce;
    QByteArray ct;
    QByteArray mac;
};

// The outer file object: its "nonce", "ct" and "mac", each a string of standard base64. Other members are
// read for syntax only. Throws VaultTextError.
SealedVault readSealedVault(std::string_view fileText);

struct VaultContents {
    QList<AccountPtr> accounts; // in file order; the vault sorts them
    Json settings = Json::object();
};

// The clear text: strict UTF-8 JSON, an object whose "accounts" is an array of account objects and whose
// "settings" is an object, null or missing. Throws VaultTextError.
VaultContents readVaultContents(std::string_view clearText);

} // namespace zendari
