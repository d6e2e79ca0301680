// The masking rules on server files as support meets them: each corpus file, masked however its
// bytes are cut, must match the masked form written beside it by hand, byte for byte.
#include "privacy/masking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/masking.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace privacy;

const fs::path CORPUS = fs::path(__FILE__).parent_path() / "../../data/secrets";

/// Masks text fed in chunks of `chunk` bytes; `heldMost` is the most bytes ever fed but not yet
/// put out.
std::string maskInChunks(const std::string& text, size_t chunk, MaskCounts* counts = nullptr,
                         size_t* heldMost = nullptr) {
    MaskingFilter filter;
    std::string out;
    size_t held = 0;
    for (size_t at = 0; at < text.size(); at += chunk) {
        filter.feed(text.data() + at, std::min(chunk, text.size() - at), out);
        size_t fed = std::min(text.size(), at + chunk);
        held = std::max(held, fed > out.size() ? fed - out.size() : 0);
    }
    filter.finish(out);
    if (counts != nullptr) *counts = filter.counts();
    if (heldMost != nullptr) *heldMost = held;
    return out;
}

TEST(Masking, EveryCorpusFileIsMaskedAsWrittenByHandHoweverItIsCut) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(CORPUS)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() == ".masked" || entry.path().extension() == ".md") continue;
        const std::string in = ts::readFile(path), want = ts::readFile(path + ".masked");
        for (size_t chunk : {in.size(), size_t{1}, size_t{7}, size_t{4096}}) {
            EXPECT_EQ(want, maskInChunks(in, chunk)) << path << " in chunks of " << chunk;
        }
        std::string text = in;
        size_t masked = maskText(text);
        EXPECT_EQ(want, text) << path;
        // Masked text is left as it is: a second filter in the chain finds nothing.
        MaskingFilter first, second;
        FilterChain chain(first, second);
        std::string twice;
        chain.feed(in.data(), in.size(), twice);
        chain.finish(twice);
        EXPECT_EQ(want, twice) << path;
        EXPECT_EQ(masked, first.counts().total()) << path;
        EXPECT_EQ(0u, second.counts().total()) << path;
        ++files;
    }
    EXPECT_EQ(22, files);
}

TEST(Masking, ValuesAreCountedUnderTheirRule) {
    const struct {
        const char* file;
        int rule;
        unsigned long long count;
    } cases[] = {
        {"journal.log", MASK_HTTP_AUTH, 3},     {"journal.log", MASK_COOKIE, 3},
        {"journal.log", MASK_TOKEN_FORM, 10},    {"journal.log", MASK_JWT, 1},
        {"journal.log", MASK_URL_PASSWORD, 2},  {"keys.pem", MASK_PRIVATE_KEY, 3},
        {"client.ovpn", MASK_PRIVATE_KEY, 3},   {"k8s-secrets.yaml", MASK_K8S_SECRET, 6},
        {"netrc", MASK_NETRC, 4},               {"shadow", MASK_CRYPT_HASH, 4},
        {"ps.txt", MASK_COMMAND_LINE, 9},       {"registry-config.json", MASK_REGISTRY_AUTH, 2},
        {"application.yaml", MASK_NAMED_VALUE, 9},
    };
    for (const auto& c : cases) {
        MaskCounts counts;
        maskInChunks(ts::readFile((CORPUS / c.file).string()), 7, &counts);
        EXPECT_EQ(c.count, counts.byRule[c.rule]) << c.file << " " << maskRuleName(c.rule);
    }
    EXPECT_STREQ("named-value", maskRuleName(MASK_NAMED_VALUE));
    EXPECT_STREQ("registry-auth", maskRuleName(MASK_RULE_COUNT - 1));
    EXPECT_STREQ("unknown", maskRuleName(MASK_RULE_COUNT));
}

TEST(Masking, OneLinersKeepTheirFormAndCountOnlyWhatTheyMask) {
    const struct {
        const char* in;
        const char* want;
        size_t count;
    } cases[] = {
        {"  db.Password = s3cr3t  \n", "  db.Password = ********  \n", 1},
        {"<PrivateKey>MIIE</PrivateKey>\n", "<PrivateKey>********</PrivateKey>\n", 1},
        {"token=\npassword = ********\n", "token=\npassword = ********\n", 0},
        {"# password is set elsewhere\nhost=a@b\n", "# password is set elsewhere\nhost=a@b\n", 0},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\nnot base64 at all\n",
         "-----BEGIN RSA PRIVATE KEY-----\n********\nnot base64 at all\n", 1},
        {"password=last line without newline", "password=********", 1},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(c.count, maskText(text)) << c.in;
        EXPECT_EQ(c.want, text) << c.in;
    }
    char line[32] = "MY_PWD=x and a longer tail";
    EXPECT_EQ(1u, maskLineInPlace(line, 16));  // cut to fit the buffer
    EXPECT_STREQ("MY_PWD=********", line);
}

TEST(Masking, LongLinesAndLateSecretsAreMaskedWithinBoundedMemory) {
    std::string piece(1000, 'a');
    std::string line, want;
    for (int i = 0; i < 10000; ++i) {  // 10 MB on one line
        line += piece + " password=p4ss ";
        want += piece + " password=******** ";
    }
    std::string late(3 << 20, 'x');
    for (size_t at = 99; at < late.size(); at += 100) late[at] = '\n';
    const struct {
        std::string in, want;
        bool measured;  // whether fed minus put out shows what is held (no value shrinks much)
    } cases[] = {
        {line + "\n" + line, want + "\n" + want, true},  // the second with no newline at all
        {late + "\nDB_PASSWORD=late\n", late + "\nDB_PASSWORD=********\n", true},
        {"password=" + std::string(3 << 19, 'x') + "\n", "password=****************\n", false},  // cut in two
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t{65536}, c.in.size()}) {
            size_t held = 0;
            EXPECT_TRUE(maskInChunks(c.in, chunk, nullptr, &held) == c.want) << chunk;
            EXPECT_LE(c.measured ? held : 0, chunk == 65536 ? size_t{(1 << 20) + 65536} : c.in.size());
        }
    }
}

TEST(Masking, BinaryIsANulInTheFirstEightKibibytes) {
    std::string late(9000, 'a');
    late[8500] = '\0';
    EXPECT_FALSE(looksBinary("plain text\n", 11));
    EXPECT_TRUE(looksBinary("ELF\0\1", 5));
    EXPECT_FALSE(looksBinary(late.data(), late.size()));
}

}  // namespace
