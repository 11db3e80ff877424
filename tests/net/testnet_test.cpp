// The test network and the shared helpers: up, traffic across, down.
#include <gtest/gtest.h>

#include "support/nettest.h"

using testsupport::TestNet;

namespace {

bool netExists(const std::string& name) {
    return testsupport::runCommand({testsupport::testnetScript(), "check", name}) == 0;
}

}  // namespace

TEST(TestNet, UpCarriesFramesAndDownRemovesEverything) {
    QUARVEL_REQUIRE_ROOT();
    std::string name;
    {
        TestNet net("tn");
        ASSERT_TRUE(net.ok()) << net.error();
        name = net.name();
        EXPECT_LE(name.size(), 12u);
        EXPECT_TRUE(netExists(name));

        // No addresses, IPv6 off: nothing but our own traffic.
        std::string out;
        ASSERT_EQ(testsupport::runCommand({"ip", "-n", name, "-o", "addr", "show", "dev", net.cnIf()}, &out), 0);
        EXPECT_EQ(out, "");
        ASSERT_EQ(testsupport::runCommand({"ip", "-o", "addr", "show", "dev", net.mnIf()}, &out), 0);
        EXPECT_EQ(out, "");

        // The device end lives in the namespace only.
        testsupport::Process p({"cat", "/sys/class/net/" + net.cnIf() + "/address"}, name, net.dir() + "/p.log");
        int status = -1;
        ASSERT_TRUE(p.wait(5000, &status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(p.log(), net.cnMac() + "\n");

        // A SoC from the tester end, captured on the device end, decoded by tshark.
        testsupport::Capture cap(net.cnIf(), net.dir() + "/cn.pcapng", name);
        ASSERT_TRUE(cap.ok()) << cap.error();
        testsupport::RawLink link(net.mnIf());
        ASSERT_TRUE(link.ok()) << link.error();
        std::vector<uint8_t> soc = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x01};
        soc.insert(soc.end(), link.mac().begin(), link.mac().end());
        soc.insert(soc.end(), {0x88, 0xAB, 0x01, 0xFF, 0xF0});
        soc.resize(46, 0);
        ASSERT_TRUE(link.send(soc));
        cap.stop();
        auto rows = testsupport::tsharkFields(cap.file(), "", {"epl.mtyp", "epl.dest", "epl.src", "frame.len"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "255", "240", "60"}));
        EXPECT_EQ(testsupport::tsharkCount(cap.file(), "!epl"), 0) << "foreign traffic on the test link";
        EXPECT_EQ(testsupport::tsharkExperts(cap.file()), "");
    }
    EXPECT_FALSE(netExists(name));
}
