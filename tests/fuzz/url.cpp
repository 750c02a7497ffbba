// A URL as a page or a window asks for it: parsed alone and against the main
// window's address, serialized, and its origin compared with the server's.
#include "fuzz_input.hpp"
#include "support/url/origin.hpp"
#include "support/url/url.hpp"

namespace url = vemtra::url;

namespace {

void use(const url::UrlResult& parsed, const url::Origin& allowed) {
  if (!parsed) return;
  (void)url::serialize_url(*parsed);
  (void)url::host_and_port(*parsed);
  const url::Origin origin = url::url_origin(*parsed);
  (void)url::serialize_origin(origin);
  (void)url::same_origin(origin, allowed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const url::Url main_url = *url::parse_url("http://127.0.0.1:48213/business");
  static const url::Origin allowed = url::url_origin(main_url);
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  use(url::parse_url(text), allowed);
  use(url::parse_url(text, &main_url), allowed);
  return 0;
}
