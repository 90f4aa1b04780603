#include "live-helper/store/data_folder.h"

#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"

namespace tvx::live {

std::optional<std::string> DataFolder::read(std::string_view name, std::size_t max_bytes) const {
  const auto path = root_ / std::filesystem::path(name);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is checked before the buffer is allocated, so a file over the limit is never loaded.
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps only the bytes that arrived, in case the file shrank after its size was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::optional<std::string> DataFolder::write(std::string_view name, std::string_view content) const {
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(root_, ec);
  if (ec) return ec.message();
  return platform::write_private_file_atomically(root_ / std::filesystem::path(name), content);
}

}  // namespace tvx::live
