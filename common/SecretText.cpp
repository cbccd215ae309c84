#include "SecretText.h"

#include <cstring>
#include <utility>

void WipeSecret(std::string& secret)
{
    // The whole capacity: a shorter text may have left the end of a longer one behind.
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void WipeSecret(void* data, std::size_t size)
{
    if (data != nullptr)
        explicit_bzero(data, size);
}

Secret::Secret(std::string&& text) : m_text(text)
{
    WipeSecret(text);
}

Secret::Secret(const char* text) : m_text(text != nullptr ? text : "") {}

Secret::Secret(Secret&& other) noexcept : m_text(other.m_text)
{
    WipeSecret(other.m_text);
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        WipeSecret(m_text);
        m_text = other.m_text;
        WipeSecret(other.m_text);
    }
    return *this;
}

Secret::~Secret()
{
    WipeSecret(m_text);
}
