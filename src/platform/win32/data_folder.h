// Where the engine's data folders live on Windows.
#pragma once

#include <filesystem>
#include <optional>

namespace vorlena::shell::win32 {

// The user's local application-data folder (FOLDERID_LocalAppData); nothing
// when the system cannot name it, and then the engine's own default applies.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace vorlena::shell::win32
