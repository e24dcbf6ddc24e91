// SPDX-License-Identifier: GPL-2.0-or-later
//
// Logs as no real run leaves them: cut, run together, mixed. Those of real runs are in
// tests/system/test_doctor.py.
#include <sstream>

#include <gtest/gtest.h>

#include "tools/doctor/diagnosis.h"
#include "tools/doctor/log_report.h"
#include "tools/doctor/redact.h"

namespace {

using namespace doctor;
using namespace std::string_literals;

log_file read(const std::string &text)
{
    std::istringstream in(text);
    return read_log(in);
}

std::string cause(const std::string &text)
{
    const log_file file = read(text);
    return file.runs.empty() ? "no run" : diagnose(file.runs.back()).cause;
}

const std::string start = "download start ...\nurl = http://h/f\n";
const std::string trace = "_httpc_read_char:1: H-72\n_httpc_read_char:1: \n-10\n";
const std::string failed = "UPGRD_ERROR=DOWNLOAD FAILED\ncannot download url: http://h/f\n";
const std::string writing = start + "UPGRD_STAGE=DOWNLOADING\nUPGRD_PERCENTAGE=100\n"
                                    "UPGRD_STAGE=WRITING\nopen /dev/fla2 for writing\n\n";

TEST(DoctorLog, FindsMessagesThatRunTogether)
{
    const struct {
        const char *line;
        std::vector<std::string> found; // "format > first argument"
    } rows[] = {
        {"ftp.c:open_socket:106: connect error: Host is downftp.c:ftpcmd:127: fgets error: "
         "Bad file descriptorUPGRD_ERROR=DOWNLOAD FAILED",
         {"ftp.c:open_socket:106: connect error: %s > Host is down",
          "ftp.c:ftpcmd:127: fgets error: Bad file descriptor", "UPGRD_ERROR=DOWNLOAD FAILED"}},
        {"Connect to 10.0.0.1:443......sslcli.c:cyassl_client_connect:113: No route to host",
         {"Connect to %s:%d...... > 10.0.0.1",
          "sslcli.c:cyassl_client_connect:113: %s\n > No route to host"}},
        {"dev upgrade[7]: last block #12 differ", {"last block #%d differ\n > 12"}},
        {"block #x differ, block #1 differs not", {"block #%d differ\n > 1"}},
        {"buf: HTTP/1.1 410 3 things Gone", {"buf: HTTP/%s %d%s\n > 1.1"}},
        {"buf: HTTP/1.1 503 Busy", {"buf: HTTP/%s 5%s\n > 1.1"}},
        {"url = http://h/bad package!", {"url = %s\n > http://h/bad package!"}},
        {"Bad magic: 3c68746f", {"Bad magic: %x\n > 3c68746f"}},
        {"_httpc_read_char:1: ", {"_httpc_read_char:%d: %c-%d\n > 1"}}, // a newline was read
        {"iobuf->total = -5", {"iobuf->total = %d\n > -5"}},
        {"ftp.c:ftp_downloader_download:310: RETR: Data connection already open; go",
         {"ftp.c:ftp_downloader_download:310: RETR: Data connection already open%s\n > ; go"}},
    };
    for (const auto &row : rows) {
        std::vector<std::string> found;
        for (const message &message : find_messages(row.line))
            found.push_back(message.row->format +
                            (message.arguments.empty()
                                 ? std::string()
                                 : " > " + std::string(message.arguments[0])));
        EXPECT_EQ(found, row.found) << row.line;
    }
}

TEST(DoctorLog, NamesTheCauseOfWhatIsMissingOrRecovered)
{
    const std::string reset = "cprotocol.c:x:line 1:recv error:Connection reset by peer\n";
    const std::string refused = "http-priv.c:_tcp_connect2:line 9:recv error:Connection refused\n";
    const std::pair<std::string, const char *> rows[] = {
        // A try that was made good explains nothing later.
        {start + refused + "UPGRD_STAGE=DOWNLOADING\nUPGRD_PERCENTAGE=3\n" + failed,
         "The download broke off"},
        {start + reset + "iobuf->total = 4096\nUPGRD_ERROR=INVALID PACKAGE\n",
         "A part that must be installed"},
        {start + reset + "iobuf->total = 4096\ninvalid package\nUPGRD_ERROR=INVALID PACKAGE\n",
         "The package's length or checksum"},
        {"open /dev/fla2 for writing\n\n", "The log ends while a partition was written"},
        {writing + "write block #1 failed: x\n" + trace, "The flash refused block 1 (x)"},
        // Of two that explain as much, the first.
        {start + "Bad version: 2\nChecksum error!\nUPGRD_ERROR=INVALID PACKAGE\n",
         "The package has format version 2"},
        {"bad package!\n", "The log does not go back"},
        {start + "UPGRD_STAGE=DOWNLOADING\nUPGRD_PERCENTAGE=99\n",
         "The log ends within the download"},
        {writing + "UPGRD_STAGE=VERIFYING\n", "The log ends while the partitions were read"},
        {start + failed + "upgrade-logged: exit status 1 after 301 s\n", "The server fell silent"},
        {start + refused + failed + "upgrade-logged: exit status 1 after 301 s\n",
         "The HTTP server refuses"},
        {"cannot read /etc/syscfg.conf: Permission denied\n",
         "The device's configuration /etc/syscfg.conf is there and cannot be read: Permission"},
        {start + "buf: HTTP/1.1 302 Found\n", "The log ends at the start"},
    };
    for (const auto &[text, begin] : rows)
        EXPECT_TRUE(cause(text).starts_with(begin)) << text << cause(text);
    std::string circle = start;
    for (int i = 0; i < 21; i++)
        circle += "buf: HTTP/1.1 302 Found\n";
    EXPECT_TRUE(cause(circle).starts_with("The HTTP server redirects in a circle"));
}

const std::string two_runs = R"(run 1 of 2, lines 1 to 31
  url        http://h/f
  result     upgraded, exit status 0
  cause      Block 7 reads back different from what was written; that does not fail the upgrade.
  remedies   1. Run the upgrade again: every block is written anew.
             2. Judge the partition with fwdoctor flash before the device is started from it.
             3. If the same block differs or fails again, the flash is worn out: replace it.
  reached    done
  attempts   2 of 3 at writing
  left       the network was stopped: start it again
             /dev/fla2 was written to its end; reads back different in block 7, 8
             /dev/fla3 was written to its end; 2 failed writes; cannot be read back in block 3; )"
                             R"(without its checksum
  evidence   line 8: write block #4 failed: Input/output error
             line 17: write block #1 failed: Input/output error (2 times, last in line 18)
             line 23: block #7 differ (3 times, last in line 25)
             line 28: read block #3 failed: x
             line 29: partition checksum write error: No space left on device
             line 31: UPGRD_STAGE=DONE
run 2 of 2, lines 32 to 42
  url        http://h/f
  result     the log ends before the run
  cause      The package has a part of type 1, which is never written; only 2, 3 and 4 are.
  remedies   1. Make the package without that part.
             2. The parts before it have been written three times: judge them with fwdoctor flash.
  reached    writing, 40 %
  attempts   1 of 3 at writing
  left       the network was stopped: start it again
             /dev/fla2 was written to its end
             /dev/fla3 may be written in part: mixed
  evidence   line 39: writing partition 1 not supported
)";

TEST(DoctorLog, TellsWhatIsLeftOnTheDevice)
{
    const log_file file = read(
        writing +
        "write block #4 failed: Input/output error\nopen /dev/fla3 for writing\n\n"
        "writing partition 0 not supported\nwrite package failed!\n"
        "UPGRD_STAGE=WRITING\nopen /dev/fla2 for writing\n\nopen /dev/fla3 for writing\n"
        "write block #1 failed: Input/output error\nwrite block #1 failed: Input/output error\n"
        "UPGRD_PERCENTAGE=50\nUPGRD_STAGE=VERIFYING\nopen /dev/fla2 for writing\n\n"
        "block #7 differ\nblock #8 differ\nblock #7 differ\nopen /dev/fla3 for writing\n\n"
        "read block #3 failed: x\n"
        "partition checksum write error: No space left on device\n\nUPGRD_STAGE=DONE\n" +
        writing +
        "writing partition 1 not supported\nopen /dev/fla3 for writing\n\nUPGRD_PERCENTAGE=40\n");
    EXPECT_EQ(log_text(file), two_runs);
    EXPECT_FALSE(is_flawless(file.runs.front()));
    EXPECT_TRUE(read("cannot create iobuf 4*4\n").runs.front().complete);
    const std::string document = log_json(file).dump();
    for (const char *part : {R"("different_blocks":["7","8"],"unreadable_blocks":[])",
                             R"("failed_writes":2,"different_blocks":[],)"
                             R"("unreadable_blocks":["3"],"checksum_failed":true})",
                             R"({"line":17,"last_line":18,"count":2,"text":"write block #1)"})
        EXPECT_NE(document.find(part), std::string::npos) << part << "\nis not in\n" << document;
}

TEST(DoctorLog, TellsHowFarARunCame)
{
    const std::string part = "UPGRD_STAGE=DOWNLOADING\nUPGRD_PERCENTAGE=40\n";
    const std::string brought = "iobuf->total = 4096\n";
    for (const auto &[text, reached] :
         {std::pair{part, "downloading, 40 %"s},
          {part + brought + "Bad version: 2\n", "checking the package, 4096 bytes"},
          {brought + "UPGRD_STAGE=WRITING\n", "writing"},
          {"UPGRD_STAGE=DONE\nUPGRD_PERCENTAGE=9\n", "done"}})
        EXPECT_NE(log_text(read(text)).find("  reached    " + reached + "\n"), std::string::npos)
            << log_text(read(text));
}

TEST(DoctorLog, ReadsAnyLineEndAndForgetsTheOldestRuns)
{
    std::string windows;
    for (const char byte : start + trace + failed)
        windows += byte == '\n' ? "\r\n" : std::string(1, byte);
    EXPECT_EQ(read(windows).runs.back().url, "http://h/f");
    std::string many;
    for (int i = 0; i < 103; i++)
        many += "download start ...\nurl = " + std::to_string(i) + "\n";
    const log_file file = read(many);
    EXPECT_TRUE(log_text(file).starts_with("3 earlier runs are not shown\n"
                                           "run 4 of 103, lines 7 to 8\n"));
    // A message behind a line that is longer than any of the program's.
    const std::string mixed = std::string(300'000, '\0') + "\n" + start;
    EXPECT_EQ(read(mixed).runs.back().first_line, 2U);
}

TEST(DoctorLog, HidesKeyAndPassword)
{
    const std::pair<const char *, const char *> rows[] = {
        {"decrypt using: top secret", "decrypt using: ***"},
        {"rypt using: x", "rypt using: ***"},
        {"url = ftp://me:pa:ss@w@host:21/f", "url = ftp://me:***@host:21/f"},
        {"cannot download url: ftp://me:pass", "cannot download url: ftp://me:***"},
        {"url = http://host:8080/f", "url = http://host:8080/f"},
        {"url = ftp://me@host:21/f", "url = ftp://me@host:21/f"},
        {"ftp://a:b@c and http://d:e@f", "ftp://a:***@c and http://d:***@f"},
    };
    for (const auto &[text, clean] : rows)
        EXPECT_EQ(without_secrets(text), clean);

    const std::string key = "decrypt using: K3Y\r\n";
    const std::string long_line(70'000, 'x');
    std::istringstream in("K3Y and more\n" + start + key + long_line + "using: K3Y\n" + key + "K");
    std::ostringstream out;
    redact(in, out);
    EXPECT_EQ(out.str(), "(the first line is left out)\n" + start + "decrypt using: ***\n" +
                             "(a line that is too long is left out)\ndecrypt using: ***\nK\n");

    const log_file file =
        read(start + "decrypt using: K3Y\nurl = ftp://u:K3Y@h/\n\x1b[31m" + failed);
    for (const std::string &shown : {log_text(file), log_json(file).dump()}) {
        EXPECT_EQ(shown.find("K3Y"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    }
}

} // namespace
