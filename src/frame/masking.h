// Secrets in what gatr writes: values of secret-like names and passwords inside URLs are shown
// as "********", their names kept, so support sees that a setting exists but never its value.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* MASKED_VALUE = "********";

/// Whether a name holds PASS, PWD, SECRET, TOKEN, KEY, CREDENTIAL, AUTH, COOKIE or PRIVATE in
/// any case; the shell's own PWD and OLDPWD, which hold folders, are not secret.
bool isSecretName(const char* name, size_t length);
/// Masks the password of every "scheme://user:password@host" in text; returns how many.
size_t maskUrlCredentials(std::string& text);
/// Masks a line of command output or environment: "NAME=value" with a secret-like NAME, and
/// passwords inside URLs. Returns how many values were masked. Nothing when masking is off.
size_t maskLine(std::string& line);
/// Masks values of secret-like keys in a configuration file's text, in the forms key=value,
/// key: value, "key": "value" and <key>value</key>, and passwords inside URLs; returns how many.
size_t maskConfiguration(std::string& text);
/// maskLine over a NUL-terminated buffer of size bytes; a longer result is cut to fit.
size_t maskLineInPlace(char* line, size_t size);
