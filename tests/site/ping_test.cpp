// The game server ping over real TCP: a listener gives one figure, a closed
// port and a connect that never completes give nothing.
#include "core/events.hpp"
#include "net/net_config.hpp"
#include "net/ping.hpp"
#include "support/sockets.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;

class Ping : public ::testing::Test {
 protected:
  void TearDown() override { set_net_config(test::loopback_net_config()); }

  void point_at(std::string host, uint16_t port, std::chrono::milliseconds connect_timeout = 2000ms) {
    NetConfig cfg = test::loopback_net_config();
    cfg.game_server_host = std::move(host);
    cfg.game_server_port = port;
    cfg.site_connect_timeout = connect_timeout;
    set_net_config(cfg);
  }

  std::vector<AppEvent> run_ping() {
    auto channel = app_event_channel();
    test::run_sync(ping_server(channel.first));
    std::vector<AppEvent> out;
    while (auto e = channel.second.try_recv()) out.push_back(std::move(*e));
    return out;
  }
};

TEST_F(Ping, AListeningServerGivesExactlyOneFigure) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  point_at("127.0.0.1", acceptor.local_endpoint().port());
  auto events = run_ping();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::ServerPing>(events[0]));
  EXPECT_LT(std::get<event::ServerPing>(events[0]).millis, 2000u);
}

TEST_F(Ping, AHostNameIsResolvedFirst) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  // "localhost" may also name ::1, where nothing listens: that attempt is refused
  // and the next address connects.
  point_at("localhost", acceptor.local_endpoint().port());
  EXPECT_EQ(run_ping().size(), 1u);
}

TEST_F(Ping, AClosedPortSendsNothing) {
  point_at("127.0.0.1", static_cast<uint16_t>(test::TestServer::closed_port()));
  EXPECT_TRUE(run_ping().empty());
}

TEST_F(Ping, AConnectThatNeverCompletesEndsAtItsTimeOut) {
  // A listener whose accept queue is full makes the kernel drop new SYNs.
  test::socket_handle listener = test::tcp_socket();
  ASSERT_NE(listener, test::NO_SOCKET);
  const std::uint16_t port = test::listen_on_loopback(listener, 0);
  ASSERT_NE(port, 0);
  std::vector<test::socket_handle> fillers;
  for (int i = 0; i < 4; ++i) {
    test::socket_handle f = test::tcp_socket(true);
    test::connect_loopback(f, port);
    fillers.push_back(f);
  }
  point_at("127.0.0.1", port, 300ms);
  const auto start = std::chrono::steady_clock::now();
  auto millis = test::run_sync(measure_ping());
  EXPECT_EQ(millis, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  for (auto f : fillers) test::close_socket(f);
  test::close_socket(listener);
}

}  // namespace
}  // namespace kelvoran
