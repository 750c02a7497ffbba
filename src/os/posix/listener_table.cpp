// Linux: listeners from /proc/net/tcp, mapped to their owners through the
// socket inodes that each process's /proc/PID/fd links name.
#include "os/listener_table.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vemtra::os {
namespace {

constexpr char kListenState[] = "0A";
constexpr std::uint32_t kMibListenState = 2;

struct ProcListener {
  std::uint32_t local_addr;  // network order
  std::uint16_t port;        // host order
  unsigned long inode;
};

bool read_proc_listeners(std::vector<ProcListener>& out) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (!fields || state != kListenState) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    ProcListener l{};
    // The kernel prints the address as the raw 32-bit value of the network-order word.
    l.local_addr = static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
    l.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    l.inode = inode;
    out.push_back(l);
  }
  return true;
}

// inode -> pid of every process whose descriptors we may read.
std::map<unsigned long, std::uint32_t> socket_owners() {
  std::map<unsigned long, std::uint32_t> owners;
  DIR* proc = opendir("/proc");
  if (!proc) return owners;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (*end != '\0' || pid == 0) continue;
    const std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;
    while (dirent* fd = readdir(fds)) {
      char target[64];
      const std::string link = fd_dir + "/" + fd->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1) owners.emplace(inode, static_cast<std::uint32_t>(pid));
    }
    closedir(fds);
  }
  closedir(proc);
  return owners;
}

}  // namespace

TableQueryResult query_ipv4_listener_table(std::span<std::byte> buffer, std::uint32_t& size) {
  std::vector<ProcListener> listeners;
  if (!read_proc_listeners(listeners)) return {TableQueryResult::Status::Failed, errno ? errno : ENOENT};
  // Sized before the owners are looked up: that walk takes long on a busy
  // machine, and a caller who asks for the size and then for the table
  // would otherwise find it grown at almost every call.
  const std::uint32_t needed = static_cast<std::uint32_t>(sizeof(std::uint32_t) + listeners.size() * sizeof(ListenerRow));
  if (buffer.size() < needed || size < needed) {
    size = needed;
    return {TableQueryResult::Status::BufferTooSmall};
  }
  const auto owners = socket_owners();
  std::vector<ListenerRow> rows;
  for (const auto& l : listeners) {
    const auto owner = owners.find(l.inode);
    const std::uint32_t pid = owner == owners.end() ? 0 : owner->second;
    rows.push_back({kMibListenState, l.local_addr, htons(l.port), 0, 0, pid});
  }
  const auto count = static_cast<std::uint32_t>(rows.size());
  std::memcpy(buffer.data(), &count, sizeof count);
  if (!rows.empty()) std::memcpy(buffer.data() + sizeof count, rows.data(), rows.size() * sizeof(ListenerRow));
  size = needed;
  return {TableQueryResult::Status::Ok};
}

}  // namespace vemtra::os
