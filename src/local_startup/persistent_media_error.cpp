// The persistent-media error: one fixed text, whatever went wrong underneath.
#include "local_startup/persistent_media_error.hpp"

#include <string>

namespace vemtra::local_startup {

IoError persistent_media_error() {
  return IoError(IoErrorKind::InvalidData, std::string(kPersistentMediaMessage));
}

IoError media_error(IoError /*cause*/) { return persistent_media_error(); }

}  // namespace vemtra::local_startup
