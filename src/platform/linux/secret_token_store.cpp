/*
 * Stores and loads the sign-in token pair as one JSON text in the user's keyring, through
 * libsecret's blocking calls. Reads and writes pass the same schema and application attribute,
 * which is how a read finds what a write stored. Failures come back as config errors, while an
 * absent entry is an empty optional.
 */
#include "platform/linux/secret_token_store.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace parlavo::platform::linux {

namespace {

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// secret_password_free wipes the secret's memory before freeing it.
struct SecretDeleter {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretDeleter>;

// Accepts null, so a store that fails without setting an error still gets a message.
std::string error_text(GError const* error)
{
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}

SecretTokenStore::SecretTokenStore(std::string application_id)
    : m_application_id(std::move(application_id))
{
}

// The schema name keeps the entry apart from other programs' secrets that happen to use an
// attribute of the same name.
SecretSchema const* SecretTokenStore::schema()
{
    // Static, because callers receive a bare pointer to it. The entry with a null name ends the
    // attribute list.
    static SecretSchema const token_schema = {
        "br.com.parlavo.app.Tokens",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &token_schema;
}

Result<std::optional<platform::TokenPair>> SecretTokenStore::read()
{
    GError* raw_error = nullptr;
    SecretPtr secret(
        secret_password_lookup_sync(schema(), nullptr, &raw_error, "application", m_application_id.c_str(), nullptr));
    ErrorPtr error(raw_error);
    // The lookup returns null both on failure and when no entry exists, so the error has to be
    // checked first.
    if (error)
        return make_error(AppError::config("Failed to read tokens from the keyring: " + error_text(error.get())));
    if (!secret)
        return std::nullopt;

    // With exceptions off, broken JSON becomes a discarded value, which is not an object, so both
    // lookups yield end() and the check below rejects it.
    auto const value = nlohmann::json::parse(secret.get(), nullptr, false);
    auto const access = value.is_object() ? value.find("access_token") : value.end();
    auto const refresh = value.is_object() ? value.find("refresh_token") : value.end();
    if (access == value.end() || refresh == value.end() || !access->is_string() || !refresh->is_string())
        return make_error(AppError::config("The keyring entry of the tokens is not readable"));
    return platform::TokenPair{access->get<std::string>(), refresh->get<std::string>()};
}

Result<void> SecretTokenStore::write(std::string_view access_token, std::string_view refresh_token)
{
    nlohmann::json const value{{"access_token", access_token}, {"refresh_token", refresh_token}};
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
    auto const text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    GError* raw_error = nullptr;
    // Storing under the same attributes updates the existing item, so repeated writes leave one
    // entry.
    gboolean const stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Parlavo sign-in tokens", text.c_str(), nullptr,
                                   &raw_error, "application", m_application_id.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (!stored || error)
        return make_error(AppError::config("Failed to store tokens in the keyring: " + error_text(error.get())));
    return {};
}

}
