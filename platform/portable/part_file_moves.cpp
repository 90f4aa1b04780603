// What a part file does on every platform when it is moved or goes away; `discard` is each
// platform's own.
#include "platform/part_file.h"

#include <utility>

namespace tvx::platform {

PartFile::PartFile(PartFile&& other) noexcept : fd_(other.fd_), temp_(std::move(other.temp_)) {
  other.fd_ = -1;
  other.temp_.clear();
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = other.fd_;
    temp_ = std::move(other.temp_);
    other.fd_ = -1;
    other.temp_.clear();
  }
  return *this;
}

PartFile::~PartFile() { discard(); }

}  // namespace tvx::platform
