/*
 * Makes a FileStoreClient: trailing slashes are cut from the base ("x//" becomes "x") and
 * connecting may take 15 seconds.
 */
#include "sync_records.hpp"

#include <chrono>

namespace kelvoran {

FileStoreClient make_api_client(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  FileStoreClient out;
  out.base = std::string(base);
  out.client.connect_timeout = std::chrono::seconds(15);
  out.client.total_timeout = std::chrono::milliseconds(0);
  return out;
}

}  // namespace kelvoran
