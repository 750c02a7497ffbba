// Prints what parsing a release manifest costs at the size bound, for the
// costliest shapes of JSON: the peak of heap memory the parse takes, per
// byte of input, and the time. Asserts nothing; the figures are for people.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "framework/updater/release_manifest.hpp"

namespace {

// Bytes currently held through the replaced operator new, and the most held since measure last
// reset the peak.
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

// Each block carries its size in front, so that a delete knows what it frees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Allocates the header and the block together, stores the size in the header and returns the
// address after it; kHeader keeps malloc's alignment for that address.
void* counted_allocation(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t now = heap_now += size;
  // Raises the peak to now unless it is already higher: a failed compare_exchange_weak reloads
  // peak and the loop tries again.
  for (std::size_t peak = heap_peak; now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
  }
  return block + kHeader;
}

void counted_release(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  heap_now -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

// Appends items while text, item and close still fit in size; for "[", "0,", "]" and size 6 it
// builds "[0,0,", drops the comma and returns "[0,0]".
std::string repeated(std::string_view open, std::string_view item, std::string_view close, std::size_t size) {
  std::string text(open);
  while (text.size() + item.size() + close.size() <= size) text += item;
  if (text.back() == ',') text.pop_back();
  return text += close;
}

std::string distinct_keys(std::size_t size) {
  std::string text = "{";
  // Keys "0", "1", ... are added until the text is within 24 bytes of size; the last comma then
  // becomes the closing brace.
  for (std::size_t i = 0; text.size() + 24 < size; ++i) text += "\"" + std::to_string(i) + "\":0,";
  text.back() = '}';
  return text;
}

std::string deepest_allowed(std::size_t size) {
  // Each item nests levels arrays inside the outer one, so its innermost array sits at
  // kMaxReleaseJsonDepth.
  const int levels = vemtra::framework::updater::detail::kMaxReleaseJsonDepth - 1;
  const std::string one = std::string(levels, '[') + std::string(levels, ']') + ",";
  return repeated("[", one, "]", size);
}

void measure(const char* shape, const std::string& text) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::size_t before = heap_now;
  // The peak restarts at the current count, so peak minus before is only what the parse adds.
  heap_peak = before;
  const auto start = std::chrono::steady_clock::now();
  bool parsed = false;
  {
    auto document = vemtra::framework::updater::detail::parse_release_json(bytes);
    parsed = document.has_value();
  }
  const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  const double peak = static_cast<double>(heap_peak - before);
  std::printf("%-28s %8zu bytes  %-8s peak heap %7.1f MB  %5.1f bytes per byte  %7.1f ms\n", shape, text.size(),
              parsed ? "parsed" : "refused", peak / 1e6, peak / static_cast<double>(text.size()), took.count());
}

}  // namespace

// Replacing the global forms routes allocations in this program, the parser's included, through
// the counters.
void* operator new(std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }

int main() {
  const std::size_t bound = vemtra::framework::updater::detail::kMaxReleaseManifestBytes;
  std::printf("release manifests of %zu bytes, the size bound:\n", bound);
  measure("unclosed [", std::string(bound, '['));
  measure("array of {}", repeated("[", "{},", "]", bound));
  measure("array of []", repeated("[", "[],", "]", bound));
  measure("array of 0", repeated("[", "0,", "]", bound));
  measure("array of \"\"", repeated("[", "\"\",", "]", bound));
  measure("object of distinct keys", distinct_keys(bound));
  measure("arrays at the deepest level", deepest_allowed(bound));
  return 0;
}
