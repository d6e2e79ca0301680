// Secrets in gathered text: pure transforms over text and byte streams, with no I/O and no
// logging of their own, so that every writer (the archive, the logs, kept answers) hides the same
// values and reports what it hid. A masked value reads "********" in its own place: names,
// quotes and line structure stay, so the file still parses and support sees the setting exists.
#pragma once

#include <cstddef>
#include <string>

namespace privacy {

constexpr const char* MASKED_VALUE = "********";

/// Why a value was masked; every masked value is counted under exactly one rule.
enum MaskRule : int {
    MASK_NAMED_VALUE,   // the value of a name that says it holds a secret
    MASK_URL_PASSWORD,  // scheme://user:password@host
    MASK_RULE_COUNT
};

/// The rule's name as logs show it ("named-value", "url-password", ...).
const char* maskRuleName(int rule);

/// Values masked, by rule.
struct MaskCounts {
    unsigned long long byRule[MASK_RULE_COUNT] = {};
    unsigned long long total() const;
    void add(const MaskCounts& other);
};

/// Masks one member as a stream: feed() it the bytes in any chunks, then finish() once. The
/// output is appended to `out` and is the same whatever the chunking. Memory stays bounded:
/// an unfinished line is held back only up to a bound, past which it is passed on in pieces.
class MaskingFilter {
public:
    void feed(const char* data, size_t size, std::string& out);
    void finish(std::string& out);
    const MaskCounts& counts() const { return masked; }

private:
    void flushLines(std::string& out, bool all);
    std::string held;
    MaskCounts masked;
};

/// Masks a complete text (one line, or a whole small document) in place; returns how many values
/// were masked, and adds them to *counts when given.
size_t maskText(std::string& text, MaskCounts* counts = nullptr);

/// Whether a member whose first bytes (up to 8 KiB) are data is binary: it holds a NUL byte.
/// Binary members are packed as they are.
bool looksBinary(const char* data, size_t size);

}  // namespace privacy
