// Time and peak memory of strict JSON reads of large answers and settings
// files. Each case runs in a child process of its own so that its peak
// resident size is its own. Usage: bench_json [megabytes]
#include "core/settings.hpp"
#include "net/gateway.hpp"
#include "net/profiles.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kelvoran;

// For example, bytes 8 gives "[0", "[0,0", "[0,0,0" and then "]", 7 bytes. The result never
// exceeds `bytes` and holds at least one 0.
std::string zeros(std::size_t bytes) {
  std::string s = "[0";
  while (s.size() + 3 < bytes) s += ",0";
  s += "]";
  return s;
}

std::string pack_list(std::size_t bytes) {
  std::string s = R"({"data":[)";
  const std::string item =
      R"({"name":"Pack","displayName":"Пак","iconBase64":"","background":"","description":"d"})";
  while (s.size() + item.size() + 64 < bytes) s += s.back() == '[' ? item : "," + item;
  s += R"(],"status":"ok","statusCode":200,"message":null})";
  return s;
}

std::string settings_with_stats(std::size_t bytes) {
  std::string s = R"({"profile_stats":{)";
  // Each key pack0, pack1, … is distinct, so the map grows by one entry per item.
  for (std::size_t i = 0; s.size() + 80 < bytes; ++i) {
    if (i) s += ',';
    s += "\"pack" + std::to_string(i) + R"(":{"total_playtime_secs":1,"last_launch_time":2})";
  }
  s += "}}";
  return s;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kib = 0;
  const std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') kib = std::strtod(line + len + 1, nullptr);
  std::fclose(f);
  return kib / 1024.0;
}

// Starts a new peak-RSS measurement from the current resident size.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    // Writing "5" to clear_refs resets the kernel's peak resident size (VmHWM) to the current
    // resident size.
    std::fputs("5", f);
    std::fclose(f);
  }
}

template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  // A successful read gives an empty text; an error is cut to 100 bytes.
  return r ? std::string() : r.error().substr(0, 100);
}

struct Case {
  const char* name;
  std::function<std::string(std::size_t)> make;
  std::function<std::string(const std::string&)> read;  // the error, empty when read
};

}  // namespace

int main(int argc, char** argv) {
  // Default 60 MiB; a non-numeric argument gives 0.
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
  const std::size_t bytes = mb * 1024 * 1024;
  const std::vector<Case> cases = {
      {"gateway answer [0,0,...] as pack list", zeros,
       [](const std::string& t) { return error_of(read_api_response<PackList>(t)); }},
      {"gateway answer, valid pack list", pack_list,
       [](const std::string& t) { return error_of(read_api_response<PackList>(t)); }},
      {"settings.json [0,0,...]", zeros, [](const std::string& t) { return error_of(settings_from_text(t)); }},
      {"settings.json, valid play-time map", settings_with_stats,
       [](const std::string& t) { return error_of(settings_from_text(t)); }},
  };
  std::printf("%-40s %9s %8s %8s %15s %8s\n", "case", "input MiB", "read s", "result", "added peak MiB",
              "x input");
  for (const auto& c : cases) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      // The input is built before the baseline is taken, so only the read's own growth counts.
      const std::string text = c.make(bytes);
      const double base = status_mib("VmRSS");
      reset_peak();
      const auto t0 = std::chrono::steady_clock::now();
      const std::string error = c.read(text);
      const bool ok = error.empty();
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // The peak during the read minus the resident size before it.
      const double added = status_mib("VmHWM") - base;
      const double in_mib = text.size() / 1048576.0;
      std::printf("%-40s %9.1f %8.3f %8s %15.1f %8.2f\n", c.name, in_mib, secs, ok ? "read" : "refused", added,
                  added / in_mib);
      if (!ok) std::printf("    %s\n", error.c_str());
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
}
