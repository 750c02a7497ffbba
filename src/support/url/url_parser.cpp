// The basic URL parser of the WHATWG URL standard: its state machine, one
// function per state, without state override (no setters) and without
// reporting validation errors, only failure.
#include "support/url/url.hpp"

#include "support/text.hpp"
#include "support/url/percent_encoding.hpp"

namespace vemtra::url {
namespace {

// Lies beyond any code point. c() returns it once the pointer passes the end.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority,
  Relative, RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath,
  Query, Fragment,
};

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::u32string decode_input(std::string_view input) {
  // The text goes through decode_utf8_lossy first. Code points are then taken from the front until
  // decode_utf8_front yields nothing.
  const std::string text = decode_utf8_lossy(input);
  std::u32string out;
  std::string_view rest = text;
  while (auto cp = decode_utf8_front(rest)) {
    out.push_back(cp->value);
    rest.remove_prefix(cp->length);
  }
  return out;
}

// Leading and trailing C0 controls and spaces go, and every tab or newline.
std::u32string preprocess(std::string_view input) {
  std::u32string decoded = decode_input(input);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  std::u32string out;
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    // Tabs and newlines inside the text are dropped, so "ht\ntp:" reads as "http:".
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

bool is_windows_drive_letter(std::u32string_view s) {
  // Both ':' and '|' count here, while the normalised form below accepts only ':'.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::u32string_view s) {
  // "C:" counts only at the end or before '/', '\', '?' or '#', so "C:x" does not start with a
  // drive letter.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

bool is_single_dot_segment(std::string_view s) {
  // The encoded dot is matched in either case, so "%2E" counts too.
  return s == "." || ascii_lowercase(s) == "%2e";
}

bool is_double_dot_segment(std::string_view s) {
  const std::string lower = ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

void shorten_path(Url& url) {
  auto& path = url.path_segments;
  // A lone drive letter in a file URL is never removed, so ".." cannot climb above "C:".
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  UrlResult run();

 private:
  // pointer_ may be -1 after back() at the start or after the reset in scheme(). run() increments
  // it before the next read.
  char32_t c() const { return pointer_ < size() ? input_[static_cast<std::size_t>(pointer_)] : kEof; }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // The code points after the current one.
  std::u32string_view remaining() const {
    // Empty at or past the last code point.
    const std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::u32string_view(input_).substr(next) : std::u32string_view();
  }
  std::u32string_view from_pointer() const {
    const auto p = static_cast<std::size_t>(pointer_);
    return p < input_.size() ? std::u32string_view(input_).substr(p) : std::u32string_view();
  }
  // This follows url_.scheme, which becomes the base's scheme once a relative reference copies it.
  bool special() const { return is_special_scheme(url_.scheme); }
  bool is_slash(char32_t ch) const { return ch == '/' || (special() && ch == '\\'); }
  bool ends_authority(char32_t ch) const {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
  }
  // run() increments the pointer after each step, so stepping back makes the next state read the
  // same code point again.
  void back() { --pointer_; }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  // The query becomes present but empty before any code point is appended, because query()
  // dereferences it.
  void start_query() { url_.query = std::string(); state_ = State::Query; }
  // The fragment becomes present but empty before any code point is appended, because fragment()
  // dereferences it.
  void start_fragment() { url_.fragment = std::string(); state_ = State::Fragment; }

  // Each returns false when the input is not a valid URL.
  bool scheme_start();
  bool scheme();
  bool no_scheme();
  bool special_relative_or_authority();
  bool path_or_authority();
  bool relative();
  bool relative_slash();
  bool special_authority_slashes();
  bool special_authority_ignore_slashes();
  bool authority();
  bool host();
  bool port();
  bool file();
  bool file_slash();
  bool file_host();
  bool path_start();
  bool path();
  bool opaque_path();
  bool query();
  bool fragment();
  // Dispatches one code point to the handler of the current state.
  bool step();

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Shared by the scheme, authority, host, port and file-host states. Each clears it before it
  // hands over to the next state.
  std::u32string buffer_;
  // Holds the path segment being read. file_host() seeds it with a drive letter.
  std::string path_buffer_;
  bool at_sign_seen_ = false;
  // Keeps the colons of an IPv6 literal from being taken as the port separator.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Every failing handler sets this before it returns false.
  UrlErrorKind error_ = UrlErrorKind::InvalidHost;
};

bool Parser::scheme_start() {
  if (is_ascii_alpha(c())) {
    buffer_.push_back(ascii_lower(c()));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    // The first code point is not a letter, so the whole input is read again as a schemeless
    // reference.
    back();
  }
  return true;
}

bool Parser::scheme() {
  const char32_t ch = c();
  if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
    buffer_.push_back(ascii_lower(ch));
    return true;
  }
  if (ch != ':') {
    buffer_.clear();
    state_ = State::NoScheme;
    // Without a ':', what looked like a scheme is a relative reference. Parsing restarts at index
    // 0 after run() increments.
    pointer_ = -1;
    return true;
  }
  url_.scheme.assign(buffer_.begin(), buffer_.end());
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining().starts_with(U"/")) {
    state_ = State::PathOrAuthority;
    // The '/' after the ':' is skipped, so PathOrAuthority looks at the code point after it.
    ++pointer_;
  } else {
    // For example "mailto:x", whose path is kept as one opaque text.
    url_.has_opaque_path = true;
    state_ = State::OpaquePath;
  }
  return true;
}

bool Parser::no_scheme() {
  // A reference fails without a base. Against a base with an opaque path, only a "#fragment"
  // reference works.
  if (base_ == nullptr || (base_->has_opaque_path && c() != '#')) {
    error_ = UrlErrorKind::RelativeUrlWithoutBase;
    return false;
  }
  // "#f" against "mailto:x?q" keeps the path and the query and replaces only the fragment.
  if (base_->has_opaque_path) {
    url_.scheme = base_->scheme;
    url_.has_opaque_path = true;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    start_fragment();
    return true;
  }
  state_ = base_->scheme != "file" ? State::Relative : State::File;
  back();
  return true;
}

bool Parser::special_relative_or_authority() {
  if (c() == '/' && remaining().starts_with(U"/")) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    state_ = State::Relative;
    back();
  }
  return true;
}

bool Parser::path_or_authority() {
  if (c() == '/') {
    state_ = State::Authority;
  } else {
    state_ = State::Path;
    back();
  }
  return true;
}

bool Parser::relative() {
  url_.scheme = base_->scheme;
  if (is_slash(c())) {
    state_ = State::RelativeSlash;
    return true;
  }
  copy_authority_from_base();
  // With no slash the base path and query are kept. Only '?', '#' or the end of input leave them
  // unchanged.
  url_.path_segments = base_->path_segments;
  url_.query = base_->query;
  if (c() == '?') {
    start_query();
  } else if (c() == '#') {
    start_fragment();
  } else if (c() != kEof) {
    url_.query.reset();
    // Any other code point starts a relative path, which replaces the base's last segment.
    shorten_path(url_);
    state_ = State::Path;
    back();
  }
  return true;
}

bool Parser::relative_slash() {
  if (special() && (c() == '/' || c() == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c() == '/') {
    state_ = State::Authority;
  } else {
    // A single slash keeps the base's authority but replaces its whole path.
    copy_authority_from_base();
    state_ = State::Path;
    back();
  }
  return true;
}

bool Parser::special_authority_slashes() {
  if (c() == '/' && remaining().starts_with(U"/")) {
    ++pointer_;
  } else {
    // Without "//", as in "http:x", the code point is read again with any slashes skipped.
    back();
  }
  state_ = State::SpecialAuthorityIgnoreSlashes;
  return true;
}

bool Parser::special_authority_ignore_slashes() {
  if (c() != '/' && c() != '\\') {
    state_ = State::Authority;
    back();
  }
  return true;
}

bool Parser::authority() {
  const char32_t ch = c();
  if (ch == '@') {
    // A second '@' shows that the earlier one belonged to the userinfo. It is re-added as "%40",
    // so "a@b@host" gives the username "a%40b".
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (const char32_t cp : buffer_) {
      // Only the first ':' separates the username from the password. Later colons go into the
      // password, encoded.
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, cp,
                             PercentEncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (ends_authority(ch)) {
    if (at_sign_seen_ && buffer_.empty()) {
      error_ = UrlErrorKind::EmptyHost;
      return false;
    }
    // Rewinds to the first code point after the userinfo. Without an '@' that is the start of the
    // authority. The extra one offsets run()'s increment, so Host reads the text again from there.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_.push_back(ch);
  }
  return true;
}

bool Parser::host() {
  const char32_t ch = c();
  // A ':' inside brackets belongs to the IPv6 literal.
  const bool to_port = ch == ':' && !inside_brackets_;
  if (!to_port && !ends_authority(ch)) {
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_.push_back(ch);
    return true;
  }
  // For the port the ':' is consumed. Otherwise the terminator is read again by PathStart.
  if (!to_port) back();
  // An empty host fails before a port and for every special scheme.
  if (buffer_.empty() && (to_port || special())) {
    error_ = UrlErrorKind::EmptyHost;
    return false;
  }
  // Hosts of non-special schemes are parsed as opaque.
  auto parsed = parse_host(buffer_, !special());
  if (!parsed) {
    error_ = UrlErrorKind::InvalidHost;
    return false;
  }
  url_.host = std::move(*parsed);
  buffer_.clear();
  state_ = to_port ? State::Port : State::PathStart;
  return true;
}

bool Parser::port() {
  const char32_t ch = c();
  if (is_ascii_digit(ch)) {
    buffer_.push_back(ch);
    return true;
  }
  if (!ends_authority(ch)) {
    error_ = UrlErrorKind::InvalidPort;
    return false;
  }
  if (!buffer_.empty()) {
    std::uint32_t value = 0;
    for (const char32_t digit : buffer_) {
      value = value * 10 + static_cast<std::uint32_t>(digit - '0');
      // Checked after each digit, so a long run of digits fails before the value can wrap, and
      // 65536 fails.
      if (value > 65535) {
        error_ = UrlErrorKind::InvalidPort;
        return false;
      }
    }
    const auto port_value = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme) == port_value) url_.port.reset();
    else url_.port = port_value;
    buffer_.clear();
  }
  state_ = State::PathStart;
  back();
  return true;
}

bool Parser::file() {
  url_.scheme = "file";
  // Every file URL gets a host. It starts empty and may be replaced by the base's host or a parsed
  // one.
  url_.host = EmptyHost{};
  if (c() == '/' || c() == '\\') {
    state_ = State::FileSlash;
    return true;
  }
  if (base_ == nullptr || base_->scheme != "file") {
    state_ = State::Path;
    back();
    return true;
  }
  url_.host = base_->host;
  url_.path_segments = base_->path_segments;
  url_.query = base_->query;
  if (c() == '?') {
    start_query();
  } else if (c() == '#') {
    start_fragment();
  } else if (c() != kEof) {
    url_.query.reset();
    // "C:/x" against a file base drops the base path instead of only its last segment.
    if (!starts_with_windows_drive_letter(from_pointer())) shorten_path(url_);
    else url_.path_segments.clear();
    state_ = State::Path;
    back();
  }
  return true;
}

bool Parser::file_slash() {
  if (c() == '/' || c() == '\\') {
    state_ = State::FileHost;
    return true;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_segments.empty() &&
        is_normalized_windows_drive_letter(base_->path_segments[0])) {
      url_.path_segments.push_back(base_->path_segments[0]);
    }
  }
  state_ = State::Path;
  back();
  return true;
}

bool Parser::file_host() {
  const char32_t ch = c();
  if (ch != kEof && ch != '/' && ch != '\\' && ch != '?' && ch != '#') {
    buffer_.push_back(ch);
    return true;
  }
  back();
  if (is_windows_drive_letter(buffer_)) {
    // "file://C|/x": the drive letter is not a host but the first segment.
    path_buffer_.assign(buffer_.begin(), buffer_.end());
    buffer_.clear();
    state_ = State::Path;
    return true;
  }
  if (buffer_.empty()) {
    url_.host = EmptyHost{};
  } else {
    auto parsed = parse_host(buffer_, false);
    if (!parsed) {
      error_ = UrlErrorKind::InvalidHost;
      return false;
    }
    if (*parsed == Host{Domain{"localhost"}}) parsed = EmptyHost{};
    url_.host = std::move(*parsed);
    buffer_.clear();
  }
  state_ = State::PathStart;
  return true;
}

bool Parser::path_start() {
  const char32_t ch = c();
  if (special()) {
    state_ = State::Path;
    // For special schemes the leading '/' or '\' is consumed, and anything else is read again as
    // path.
    if (ch != '/' && ch != '\\') back();
  } else if (ch == '?') {
    start_query();
  } else if (ch == '#') {
    start_fragment();
  } else if (ch != kEof) {
    state_ = State::Path;
    if (ch != '/') back();
  }
  return true;
}

bool Parser::path() {
  const char32_t ch = c();
  if (!(ch == kEof || is_slash(ch) || ch == '?' || ch == '#')) {
    append_percent_encoded(path_buffer_, ch, PercentEncodeSet::Path);
    return true;
  }
  auto& segments = url_.path_segments;
  // A ".." at the end of the path, not followed by a slash, leaves an empty last segment.
  // "/a/b/.." gives ["a", ""], which is "/a/".
  if (is_double_dot_segment(path_buffer_)) {
    shorten_path(url_);
    if (!is_slash(ch)) segments.emplace_back();
  } else if (is_single_dot_segment(path_buffer_)) {
    if (!is_slash(ch)) segments.emplace_back();
  } else {
    if (url_.scheme == "file" && segments.empty() && is_windows_drive_letter(path_buffer_)) {
      // A leading "C|" in a file path is normalised to "C:".
      path_buffer_[1] = ':';
    }
    segments.push_back(path_buffer_);
  }
  path_buffer_.clear();
  if (ch == '?') start_query();
  if (ch == '#') start_fragment();
  return true;
}

bool Parser::opaque_path() {
  const char32_t ch = c();
  if (ch == '?') {
    start_query();
  } else if (ch == '#') {
    start_fragment();
  } else if (ch == ' ' && (remaining().starts_with(U'?') || remaining().starts_with(U'#'))) {
    // Encoded: without its query or fragment the path would end in a space,
    // which a new parse would strip.
    url_.opaque_path += "%20";
  } else if (ch != kEof) {
    // Only C0 controls, DEL and non-ASCII are encoded in an opaque path.
    append_percent_encoded(url_.opaque_path, ch, PercentEncodeSet::C0Control);
  }
  return true;
}

bool Parser::query() {
  const char32_t ch = c();
  if (ch == '#') {
    start_fragment();
  } else if (ch != kEof) {
    append_percent_encoded(*url_.query, ch,
                           special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
  }
  return true;
}

bool Parser::fragment() {
  if (c() != kEof) append_percent_encoded(*url_.fragment, c(), PercentEncodeSet::Fragment);
  return true;
}

bool Parser::step() {
  switch (state_) {
    case State::SchemeStart: return scheme_start();
    case State::Scheme: return scheme();
    case State::NoScheme: return no_scheme();
    case State::SpecialRelativeOrAuthority: return special_relative_or_authority();
    case State::PathOrAuthority: return path_or_authority();
    case State::Relative: return relative();
    case State::RelativeSlash: return relative_slash();
    case State::SpecialAuthoritySlashes: return special_authority_slashes();
    case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes();
    case State::Authority: return authority();
    case State::Host: return host();
    case State::Port: return port();
    case State::File: return file();
    case State::FileSlash: return file_slash();
    case State::FileHost: return file_host();
    case State::PathStart: return path_start();
    case State::Path: return path();
    case State::OpaquePath: return opaque_path();
    case State::Query: return query();
    case State::Fragment: return fragment();
  }
  return false;
}

UrlResult Parser::run() {
  // Each state runs once per code point and once more at the end with kEof, because the end test
  // comes after the step. A state that steps back at the end runs again.
  for (;; ++pointer_) {
    if (!step()) return std::unexpected(UrlError{error_});
    if (pointer_ >= size()) break;
  }
  return std::move(url_);
}

}  // namespace

UrlResult parse_url(std::string_view input, const Url* base) {
  // Tabs, newlines and the outer whitespace are removed before the state machine starts.
  return Parser(preprocess(input), base).run();
}

}  // namespace vemtra::url
