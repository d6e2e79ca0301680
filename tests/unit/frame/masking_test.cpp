// The masking rules on the forms gatr meets; which paths use them is proved end to end.
#include "frame/masking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* in;
    const char* want;
    size_t count;
};

TEST(Masking, ConfigurationFormsKeepTheirNamesAndLayout) {
    const Case cases[] = {
        {"password=hunter2\nuser=alice\n", "password=********\nuser=alice\n", 1},
        {"  db.Password = s3cr3t  \n", "  db.Password = ********  \n", 1},
        {"api_key: 'abc def'\nport: 8080\n", "api_key: '********'\nport: 8080\n", 1},
        {"{\"smtp\": {\"Auth_Token\": \"x\\\"y\", \"host\": \"mail\"}}",
         "{\"smtp\": {\"Auth_Token\": \"********\", \"host\": \"mail\"}}", 1},
        {"<PrivateKey>MIIE</PrivateKey>\n<name>k</name>\n", "<PrivateKey>********</PrivateKey>\n<name>k</name>\n", 1},
        {"url=ftp://u:p%40ss@host/x and https://v:w@h\n", "url=ftp://u:********@host/x and https://v:********@h\n", 2},
        {"keyboard_layout=us\n", "keyboard_layout=********\n", 1},  // names are matched, not guessed
        {"token=\npassword = ********\n", "token=\npassword = ********\n", 0},
        {"# password is set elsewhere\nhost=a@b\n", "# password is set elsewhere\nhost=a@b\n", 0},
    };
    for (const Case& c : cases) {
        std::string text(c.in);
        EXPECT_EQ(c.count, maskConfiguration(text)) << c.in;
        EXPECT_EQ(c.want, text) << c.in;
    }
}

TEST(Masking, EnvironmentLinesSpareTheShellsFolders) {
    const Case cases[] = {
        {"DB_PASSWORD=hunter2\n", "DB_PASSWORD=********\n", 1},
        {"PWD=/root\n", "PWD=/root\n", 0},
        {"OLDPWD=/tmp\n", "OLDPWD=/tmp\n", 0},
        {"MY_PWD=x\n", "MY_PWD=********\n", 1},
        {"PATH=/usr/bin:/bin\n", "PATH=/usr/bin:/bin\n", 0},
        {"no_proxy=localhost\n", "no_proxy=localhost\n", 0},
        {"all_proxy=socks5://me:pw@10.0.0.1:1080\n", "all_proxy=socks5://me:********@10.0.0.1:1080\n", 1},
    };
    for (const Case& c : cases) {
        char line[64];
        snprintf(line, sizeof line, "%s", c.in);
        EXPECT_EQ(c.count, maskLineInPlace(line, sizeof line)) << c.in;
        EXPECT_STREQ(c.want, line) << c.in;
    }
}

}  // namespace
