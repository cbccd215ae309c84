#include "SecretText.h"

#include <cstring>

void WipeSecret(std::string& secret)
{
    // The whole capacity: a shorter text may have left the end of a longer one behind.
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}
