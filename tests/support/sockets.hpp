// Plain TCP sockets for test peers that must misbehave below HTTP (hold a
// connection, drop it mid-way, fill an accept queue), spelled once for the BSD
// sockets of POSIX and Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kelvoran::test {

#ifdef _WIN32
using socket_handle = SOCKET;
inline constexpr socket_handle NO_SOCKET = INVALID_SOCKET;
#else
using socket_handle = int;
inline constexpr socket_handle NO_SOCKET = -1;
#endif

inline socket_handle tcp_socket(bool nonblocking = false) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
  socket_handle s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == NO_SOCKET || !nonblocking) return s;
#ifdef _WIN32
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
#else
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
  return s;
}

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Binds to an ephemeral loopback port and listens; the port, or 0 on failure.
inline std::uint16_t listen_on_loopback(socket_handle s, int backlog) {
  sockaddr_in addr = loopback_address(0);
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

inline void connect_loopback(socket_handle s, std::uint16_t port) {
  sockaddr_in addr = loopback_address(port);
  ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// Bytes received (0 at the end, negative on failure).
inline long receive_some(socket_handle s, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(s, buffer, static_cast<int>(size), 0));
}

// True when all of `bytes` went out.
inline bool send_all(socket_handle s, std::string_view bytes) {
#ifdef _WIN32
  const int flags = 0;
#else
  const int flags = MSG_NOSIGNAL;
#endif
  return ::send(s, bytes.data(), static_cast<int>(bytes.size()), flags) == static_cast<long>(bytes.size());
}

// Ends the connection both ways. On POSIX that also wakes a thread blocked on the
// socket (accept, receive); wine wakes one only when the socket is closed.
inline void shut_down(socket_handle s) {
#ifdef _WIN32
  ::shutdown(s, SD_BOTH);
#else
  ::shutdown(s, SHUT_RDWR);
#endif
}

inline void close_socket(socket_handle s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

}  // namespace kelvoran::test
