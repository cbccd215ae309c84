#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Passwords and other secrets in buffers of ours are overwritten once they are no longer needed, so
// that no copy stays behind in freed memory.
void WipeSecret(std::string& secret);
void WipeSecret(void* data, std::size_t size);

// A secret in one buffer of its own, from where it arrives to where it is used: it is moved, never
// copied, and its buffer is overwritten when it goes (moved away from, too: a short text's characters
// stay inside the string object itself).
class Secret
{
public:
    Secret() = default;
    // Takes `text`, which is overwritten.
    explicit Secret(std::string&& text);
    explicit Secret(const char* text);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    const std::string& text() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }
    bool empty() const { return m_text.empty(); }
    bool operator==(const Secret& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
};

// An allocator that overwrites memory before it gives it back, for containers whose contents may hold
// secrets at some time (a connection's read buffer).
template <typename T>
struct WipingAllocator
{
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* data, std::size_t count) noexcept
    {
        WipeSecret(data, count * sizeof(T));
        std::allocator<T>().deallocate(data, count);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }
};
