// A bounds-checked reader of PE32+ resource sections and version blocks.
#include "pe_resources.hpp"

#include <fstream>
#include <iterator>

#include "support/text.hpp"

namespace vemtra::testing {
namespace {

// Reads little-endian values from the file bytes. An out-of-range read gives 0, so callers check
// has() before trusting a value.
struct Bytes {
  const std::vector<std::uint8_t>& data;

  bool has(std::size_t offset, std::size_t size) const {
    // Written as a subtraction so that offset + size cannot overflow. For 12 bytes, offset 10 and
    // size 4 fail because 4 > 12 − 10.
    return offset <= data.size() && size <= data.size() - offset;
  }
  std::uint32_t u16(std::size_t offset) const {
    return has(offset, 2) ? data[offset] | (data[offset + 1] << 8) : 0;
  }
  std::uint32_t u32(std::size_t offset) const {
    return has(offset, 4) ? u16(offset) | (u16(offset + 2) << 16) : 0;
  }
};

struct Section {
  std::uint32_t rva;
  std::uint32_t size;
  std::uint32_t file_offset;
};

// Maps an RVA to a file offset through the section that contains it. For a section at RVA 0x2000
// of size 0x1000 stored at 0x400, RVA 0x2010 maps to 0x410.
std::optional<std::size_t> rva_to_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    if (rva >= s.rva && rva - s.rva < s.size) {
      return std::size_t{s.file_offset} + (rva - s.rva);
    }
  }
  return std::nullopt;
}

constexpr std::uint32_t subdirectory_bit = 0x80000000u;

// Entries of one resource directory: (name or id, offset of its target).
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> directory_entries(const Bytes& b,
                                                                                     std::size_t at) {
  if (!b.has(at, 16)) {
    return std::nullopt;
  }
  // The header's last two 16-bit fields count named and numbered entries. All entries follow the
  // 16-byte header, eight bytes each.
  const std::size_t count = b.u16(at + 12) + b.u16(at + 14);
  if (!b.has(at + 16, count * 8)) {
    return std::nullopt;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::size_t i = 0; i < count; ++i) {
    entries.emplace_back(b.u32(at + 16 + i * 8), b.u32(at + 20 + i * 8));
  }
  return entries;
}

std::optional<std::vector<Section>> read_sections(const Bytes& b, std::uint32_t& resource_rva) {
  // The PE header's offset is stored at 0x3c.
  const std::size_t pe = b.u32(0x3c);
  if (b.u16(0) != 0x5a4d || !b.has(pe, 24) || b.u32(pe) != 0x00004550) {
    return std::nullopt;
  }
  const std::size_t sections_count = b.u16(pe + 6);
  const std::size_t optional_size = b.u16(pe + 20);
  const std::size_t optional = pe + 24;
  // Accepts only a PE32+ optional header with at least three data directories. The resource
  // directory is the third entry, and its RVA sits 128 bytes into the optional header.
  if (b.u16(optional) != 0x20b || optional_size < 136 || b.u32(optional + 108) < 3) {
    return std::nullopt;
  }
  resource_rva = b.u32(optional + 128);
  std::vector<Section> sections;
  for (std::size_t i = 0; i < sections_count; ++i) {
    // Section headers follow the optional header, whose size comes from the file header, and take
    // 40 bytes each.
    const std::size_t at = optional + optional_size + i * 40;
    if (!b.has(at, 40)) {
      return std::nullopt;
    }
    // Stores the virtual address, the larger of the virtual and raw sizes, and the raw data
    // offset.
    sections.push_back({b.u32(at + 12), std::max(b.u32(at + 8), b.u32(at + 16)), b.u32(at + 20)});
  }
  return sections;
}

}  // namespace

std::optional<std::vector<PeResource>> read_pe_resources(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file gives no bytes, which fails the signature check and returns no
  // resources.
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Bytes b{data};
  std::uint32_t resource_rva = 0;
  const auto sections = read_sections(b, resource_rva);
  // The resource tree's root must lie inside a section. Every directory and data-entry offset
  // below is relative to it.
  const auto root = sections ? rva_to_offset(*sections, resource_rva) : std::nullopt;
  if (!root) {
    return std::nullopt;
  }
  std::vector<PeResource> resources;
  const auto types = directory_entries(b, *root);
  if (!types) {
    return std::nullopt;
  }
  for (const auto& [type, type_dir] : *types) {
    // Offsets in the tree have the subdirectory bit cleared before use. The type and id levels
    // must point to subdirectories, so a leaf at either level rejects the file.
    const auto ids = directory_entries(b, *root + (type_dir & ~subdirectory_bit));
    if (!ids || (type_dir & subdirectory_bit) == 0) {
      return std::nullopt;
    }
    for (const auto& [id, id_dir] : *ids) {
      const auto languages = directory_entries(b, *root + (id_dir & ~subdirectory_bit));
      if (!languages || (id_dir & subdirectory_bit) == 0) {
        return std::nullopt;
      }
      for (const auto& [language, data_entry] : *languages) {
        // The language level points to 16-byte data entries holding the data's RVA first, then its
        // size.
        const std::size_t entry = *root + data_entry;
        const auto offset = rva_to_offset(*sections, b.u32(entry));
        const std::size_t size = b.u32(entry + 4);
        // Every entry, named or not, is bounds-checked, so damage anywhere rejects the file.
        if (!b.has(entry, 16) || !offset || !b.has(*offset, size)) {
          return std::nullopt;
        }
        // A set high bit in a type or id marks a name instead of a number.
        if ((type | id) & subdirectory_bit) {
          continue;  // named entries: none of ours
        }
        resources.push_back({type, id, language,
                             std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(*offset),
                                                       data.begin() + static_cast<std::ptrdiff_t>(*offset + size))});
      }
    }
  }
  return resources;
}

namespace {

// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// A NUL-terminated UTF-16 text at `at`; `end` receives the offset after the NUL.
std::optional<std::string> utf16_text(const Bytes& b, std::size_t at, std::size_t limit, std::size_t& end) {
  std::u16string text;
  // Reads only whole units before limit. If no terminator appears before it, there is no text.
  for (std::size_t i = at; i + 2 <= limit; i += 2) {
    const auto unit = static_cast<char16_t>(b.u16(i));
    if (unit == 0) {
      end = i + 2;
      return utf16_to_utf8_lossy(text);
    }
    text += unit;
  }
  return std::nullopt;
}

std::optional<VersionBlock> parse_block(const Bytes& b, std::size_t at, std::size_t limit) {
  // Each block starts with three 16-bit fields: total length, value length, and a type that is 1
  // for text. The key follows at offset 6.
  const std::size_t length = b.u16(at);
  const std::size_t value_length = b.u16(at + 2);
  const bool is_text = b.u16(at + 4) == 1;
  // A block must hold at least its header and end within its parent, so children cannot run past
  // the block that holds them.
  if (length < 6 || !b.has(at, length) || at + length > limit) {
    return std::nullopt;
  }
  const std::size_t end = at + length;
  std::size_t after_key = 0;
  auto key = utf16_text(b, at + 6, end, after_key);
  if (!key) {
    return std::nullopt;
  }
  VersionBlock block{.key = std::move(*key), .is_text = is_text, .value = {}, .children = {}};
  // The value starts at the next four-byte boundary after the key.
  std::size_t value_at = align4(after_key);
  // Text lengths count UTF-16 units, so 5 units take 10 bytes.
  const std::size_t value_bytes = is_text ? value_length * 2 : value_length;
  if (value_at + value_bytes > end) {
    return std::nullopt;
  }
  if (is_text) {
    // The length counts UTF-16 units, with or without the terminator.
    std::u16string text;
    for (std::size_t i = 0; i < value_length && b.u16(value_at + 2 * i) != 0; ++i) {
      text += static_cast<char16_t>(b.u16(value_at + 2 * i));
    }
    const std::string utf8 = utf16_to_utf8_lossy(text);
    block.value.assign(utf8.begin(), utf8.end());
  } else {
    block.value.assign(b.data.begin() + static_cast<std::ptrdiff_t>(value_at),
                       b.data.begin() + static_cast<std::ptrdiff_t>(value_at + value_bytes));
  }
  // Children start at the boundary after the value and fill the rest of the block. Each is parsed
  // with this block's end as its limit.
  for (std::size_t child = align4(value_at + value_bytes); child < end;) {
    auto parsed = parse_block(b, child, end);
    if (!parsed) {
      return std::nullopt;
    }
    // The next child starts at the four-byte boundary after this child's own length.
    child = align4(child + b.u16(child));
    block.children.push_back(std::move(*parsed));
  }
  return block;
}

}  // namespace

std::optional<VersionBlock> parse_version_block(const std::vector<std::uint8_t>& bytes) {
  const Bytes b{bytes};
  // The root block may use the whole resource.
  return parse_block(b, 0, bytes.size());
}

}  // namespace vemtra::testing
