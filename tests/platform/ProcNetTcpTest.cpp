/*
 * Tests the parsing of /proc/net/tcp text into rows, and the reading of the machine's own table.
 */
#include "platform/linux/ProcNetTcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The header line, a listener on 127.0.0.1:21010, one on 0.0.0.0:21011, an established connection
// from 127.0.0.1:21012, a listener on 10.1.2.3:21013 and a line that does not parse.
const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:5212 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0\n"
    "   1: 00000000:5213 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1 0 100 0 0 10 0\n"
    "   2: 0100007F:5214 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0 20 4 30 10 -1\n"
    "   3: 0302010A:5215 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4 1 0 100 0 0 10 0\n"
    "garbage line\n";

TEST(ProcNetTcpTest, ReadsAddressPortAndListeningState)
{
    auto rows = platform::ParseProcNetTcp(kTable);
    // The header and the garbage line give no row, leaving four.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].localAddress, 0x7F000001u);
    // The port is hexadecimal: 0x5212 is 21010.
    EXPECT_EQ(rows[0].localPort, 21010);
    // State 0A is listening; row 2's 01 (established) is not.
    EXPECT_TRUE(rows[0].listening);
    EXPECT_EQ(rows[1].localAddress, 0u);
    EXPECT_TRUE(rows[1].listening);
    EXPECT_EQ(rows[2].localPort, 21012);
    EXPECT_FALSE(rows[2].listening);
    // 0302010A becomes 0x0A010203, that is 10.1.2.3.
    EXPECT_EQ(rows[3].localAddress, 0x0A010203u);
}

TEST(ProcNetTcpTest, ReadsTheMachinesTable)
{
    // A listener of this test's own, on a free port of 127.0.0.1: the table has it.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets bind choose a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    struct stat st {};
    // The socket's inode matches the table's inode column, which picks this listener out among all
    // the machine's sockets.
    fstat(listener, &st);

    auto table = platform::ReadTcpTable();
    // The socket is closed only after the read, so the table still lists it.
    close(listener);
    ASSERT_TRUE(table.has_value());
    auto mine = std::find_if(table->begin(), table->end(),
                             [&](const platform::TcpTableRow& row) { return row.inode == st.st_ino; });
    ASSERT_NE(mine, table->end());
    EXPECT_EQ(mine->localAddress, 0x7F000001u);
    EXPECT_EQ(mine->localPort, ntohs(address.sin_port));
    EXPECT_TRUE(mine->listening);
    EXPECT_EQ(mine->uid, getuid());
}

} // namespace
