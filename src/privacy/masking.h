// Secrets in gathered text: pure transforms over text and byte streams, with no I/O and no
// logging of their own, so that every writer (the archive, the logs, kept answers) hides the same
// values and reports what it hid. A masked value reads "********" in its own place: names,
// quotes and line structure stay, so the file still parses and support sees the setting exists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "privacy/text_filter.h"

namespace privacy {

constexpr const char* MASKED_VALUE = "********";

/// Why a value was masked; every masked value is counted under exactly one rule.
enum MaskRule : int {
    MASK_NAMED_VALUE,   // the value of a name that says it holds a secret
    MASK_URL_PASSWORD,  // scheme://user:password@host
    MASK_PRIVATE_KEY,   // the body of a PEM, OpenSSH, PGP or VPN static key block
    MASK_HTTP_AUTH,     // Authorization: and Proxy-Authorization: credentials
    MASK_COOKIE,        // Cookie: and Set-Cookie: values
    MASK_JWT,           // a JSON Web Token
    MASK_TOKEN_FORM,    // a token whose prefix says what it is (AKIA..., ghp_..., xoxb-...)
    MASK_CRYPT_HASH,    // $1$, $apr1$, $2b$, $5$, $6$, $y$ password hashes
    MASK_COMMAND_LINE,  // --password x, -pX and the like on a command line
    MASK_NETRC,         // the password token of a .netrc entry
    MASK_K8S_SECRET,    // a value under data: or stringData: of a Kubernetes Secret
    MASK_REGISTRY_AUTH, // "auth" of a container registry login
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

struct LineMasker;

/// Masks one member as a stream: feed() it the bytes in any chunks, then finish() once. The
/// output is appended to `out` and is the same whatever the chunking. Memory stays bounded:
/// an unfinished line is held back only up to a bound, past which it is passed on in pieces.
class MaskingFilter : public TextFilter {
public:
    MaskingFilter();
    ~MaskingFilter() override;
    MaskingFilter(const MaskingFilter& other);
    MaskingFilter& operator=(const MaskingFilter& other);
    MaskingFilter(MaskingFilter&& other) noexcept;
    MaskingFilter& operator=(MaskingFilter&& other) noexcept;
    void feed(const char* data, size_t size, std::string& out) override;
    void finish(std::string& out) override;
    const MaskCounts& counts() const { return masked; }

private:
    /// Masks the whole lines of data[0, size) and returns how many bytes it used; with `all`,
    /// the unterminated rest too.
    size_t maskLines(const char* data, size_t size, bool all, std::string& out);
    std::string held;
    MaskCounts masked;
    std::unique_ptr<LineMasker> lines;
};

/// Masks a complete text (one line, or a whole small document) in place; returns how many values
/// were masked, and adds them to *counts when given. The same as a MaskingFilter fed the text.
size_t maskText(std::string& text, MaskCounts* counts = nullptr);

/// Whether a member whose first bytes (up to 8 KiB) are data is binary: it holds a NUL byte.
/// Binary members are packed as they are.
bool looksBinary(const char* data, size_t size);

}  // namespace privacy
