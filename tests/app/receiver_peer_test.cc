// The receiver program, run with no arguments under a fresh RX_ROOT inside a
// network namespace of its own (host stand-ins below the core), reaches the
// receiver loop, moves from IDLE to DISCOVER and is then ended by its pid.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace {

TEST(ReceiverPeerTest, ReachesTheReceiverLoop) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    char tmpl[] = "/tmp/rx_receiver_peer.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(system(("mkdir -p '" + root + "/dev' '" + root + "/etc'").c_str()), 0);
    std::string log = root + "/receiver.log";
    std::string cmd = "RX_ROOT='" + root + "' " RX_SOURCE_DIR "/tests/peer/netns_run.sh -o '" + log +
                      "' -t 15 -w 'enState 1 -> 2' -- " RX_BINARY_DIR "/bin/receiver";
    int rc = system(cmd.c_str());
    std::string out = rxtest::ReadFile(log);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("receiver loop started, enState 1"), std::string::npos) << out;
    EXPECT_NE(out.find("enState 1 -> 2"), std::string::npos) << out;
    // It ran under the root given: the frame-count file is there.
    EXPECT_EQ(access((root + "/dev/fram_cnt").c_str(), F_OK), 0);
    EXPECT_EQ(access((root + "/etc/app.ini").c_str(), F_OK), 0);
    EXPECT_EQ(out.find("MAIN_RptInit failed"), std::string::npos) << out;
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
