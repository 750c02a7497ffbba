// Windows: the published pipe name. The count goes in after the name, so a
// client that looks while the holder writes finds nothing published yet,
// never half a name.
#include "os/windows/instance_rendezvous.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "os/random.hpp"
#include "os/system_error.hpp"
#include "os/windows/instance_access.hpp"

namespace vemtra::os::windows {
namespace {

// Each published name is this prefix followed by 32 lowercase hex digits, two per random byte, and
// is_instance_pipe_name accepts nothing else.
constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\vemtra-instance-";
constexpr std::size_t kRandomBytes = 16;

struct ViewDeleter {
  void operator()(void* view) const { UnmapViewOfFile(view); }
};
using View = std::unique_ptr<void, ViewDeleter>;

// Uppercase digits are refused, because random_instance_pipe_name only ever writes lowercase ones.
bool is_lower_hex(wchar_t unit) { return (unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'); }

// Only a name of the form random_instance_pipe_name() gives.
bool is_instance_pipe_name(std::wstring_view text) {
  // The length must match exactly, so a name that is right but followed by extra text is still
  // refused.
  if (text.size() != kPipePrefix.size() + 2 * kRandomBytes || !text.starts_with(kPipePrefix)) return false;
  for (wchar_t unit : text.substr(kPipePrefix.size())) {
    if (!is_lower_hex(unit)) return false;
  }
  return true;
}

// Every rejection of a pipe name, whether from its length, its shape or its count, ends up as this
// InvalidData error.
IoError malformed() {
  return IoError(IoErrorKind::InvalidData, "The running instance's pipe name is not one that this program gives.");
}

}  // namespace

// 16 random bytes are turned into 32 hex digits after the prefix, so the name cannot be known
// before it is published. If the random source fails, that error is returned and no name is made.
IoResult<std::wstring> random_instance_pipe_name() {
  std::array<std::byte, kRandomBytes> bytes{};
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text(kPipePrefix);
  for (std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    // The high nibble is written first, then the low one, so the byte 0x3c becomes "3c".
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

IoResult<PublishedPipeName> PublishedPipeName::publish(std::string_view name, std::wstring_view pipe_name) {
  // A name longer than kPublishedNameMaxUnits (254 units, from (512 - 4) / 2) would not fit after
  // the count, so it is refused before any mapping is made.
  if (pipe_name.size() > kPublishedNameMaxUnits) return std::unexpected(malformed());
  auto mapping_name = instance_rendezvous_name(name);
  if (!mapping_name) return std::unexpected(mapping_name.error());
  auto descriptor = descriptor_for_this_user(kMappingRights);
  if (!descriptor) return std::unexpected(descriptor.error());
  // A mapping that is still there is this session's own (a client of the
  // last holder may still have it open): it gets the new name.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &(*descriptor)->attributes, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(kPublishedNameSize), mapping_name->c_str());
  if (mapping == nullptr) return std::unexpected(last_error());
  // owned keeps the mapping open for the life of the returned PublishedPipeName, and that is what
  // keeps the name published.
  File owned(reinterpret_cast<NativeHandle>(mapping));
  // Only the view is released when publish returns; the mapping itself lives on through owned.
  const View view(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kPublishedNameSize));
  if (!view) return std::unexpected(last_error());
  auto* base = static_cast<std::byte*>(view.get());
  // The count is written through a volatile pointer, so each store really reaches the shared
  // memory, in the order written.
  auto* count = reinterpret_cast<volatile std::uint32_t*>(base);
  *count = 0;
  // This fence keeps the zero count ahead of the copied units, so a reader can never see the old
  // count next to new units.
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(base + sizeof(std::uint32_t), pipe_name.data(), pipe_name.size() * sizeof(wchar_t));
  // This fence keeps the units ahead of the final count: a reader that sees a nonzero count also
  // sees every unit it covers.
  std::atomic_thread_fence(std::memory_order_release);
  *count = static_cast<std::uint32_t>(pipe_name.size());
  return PublishedPipeName(std::move(owned));
}

IoResult<std::optional<std::wstring>> read_published_pipe_name(std::string_view name) {
  auto mapping_name = instance_rendezvous_name(name);
  if (!mapping_name) return std::unexpected(mapping_name.error());
  // The mapping is opened read-only; its absence (ERROR_FILE_NOT_FOUND) means no holder and is
  // reported as no name, not as an error.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name->c_str());
  if (mapping == nullptr) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>();
    return std::unexpected(last_error());
  }
  const File owned(reinterpret_cast<NativeHandle>(mapping));
  // A size of 0 maps the whole mapping, and its real size is checked next before anything is read.
  const View view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) return std::unexpected(last_error());
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(view.get(), &region, sizeof(region)) == 0) return std::unexpected(last_error());
  // A mapping smaller than the agreed layout is refused, so the reads below never run past the
  // view.
  if (region.RegionSize < kPublishedNameSize) return std::unexpected(malformed());
  const auto* base = static_cast<const std::byte*>(view.get());
  const std::uint32_t count = *reinterpret_cast<const volatile std::uint32_t*>(base);
  // This acquire fence pairs with the holder's release fences, so units read after a nonzero count
  // are the ones that count covers.
  std::atomic_thread_fence(std::memory_order_acquire);
  // A count of zero means the holder has not finished, or not begun, writing a name, so nothing is
  // published yet.
  if (count == 0) return std::optional<std::wstring>();
  if (count > kPublishedNameMaxUnits) return std::unexpected(malformed());
  std::wstring text(count, L'\0');
  std::memcpy(text.data(), base + sizeof(std::uint32_t), count * sizeof(wchar_t));
  // Even a count within range is checked against the exact shape a holder writes before the name
  // is handed back.
  if (!is_instance_pipe_name(text)) return std::unexpected(malformed());
  return std::optional<std::wstring>(std::move(text));
}

}  // namespace vemtra::os::windows
