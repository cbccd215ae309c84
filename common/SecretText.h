#pragma once

#include <string>

// Passwords and other secrets in buffers of ours are overwritten once they are no longer needed, so
// that no copy stays behind in freed memory.
void WipeSecret(std::string& secret);

// A string that overwrites its text when it goes.
class SecretString
{
public:
    SecretString() = default;
    explicit SecretString(std::string text) : m_text(std::move(text)) {}
    ~SecretString() { WipeSecret(m_text); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;

    std::string& text() { return m_text; }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};
