#pragma once

#include <array>
#include <string_view>

namespace quarn::clipboard {

// Texts that mark a credential wherever they occur, matched ignoring ASCII letter case.
inline constexpr std::array<std::string_view, 25> SENSITIVE_MARKERS = {
    "-----BEGIN",             // PEM begin boundary
    "PRIVATE KEY",            // PEM private key boundary
    "ghp_",                   // GitHub classic personal access token
    "github_pat_",            // GitHub fine-grained personal access token
    "sk-proj-",               // OpenAI project key
    "sk_live_",               // Stripe live secret key
    "sk-ant-",                // Anthropic API key
    "xoxb-",                  // Slack bot token
    "xoxp-",                  // Slack user token
    "AKIA",                   // AWS long-term access key id
    "ASIA",                   // AWS temporary access key id
    "AWS_SECRET_ACCESS_KEY",  // AWS secret key variable
    "DATABASE_URL",
    "mysql://",
    "postgresql://",
    "postgres://",
    "amqp://",
    "mongodb+srv://",
    "mongodb://",
    "redis://",
    "secret_key",
    "client_secret",
    "api_key",
    "Bearer ",
    "Basic ",
};

// True when the text looks like a credential and must stay out of the history.
bool should_filter(std::string_view text);

// True for an identifier-like word: 8 to 55 ASCII letters, digits, '_' or '-', with both letter cases.
bool looks_like_identifier(std::string_view text);

}  // namespace quarn::clipboard
