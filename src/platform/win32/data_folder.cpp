#include "platform/win32/data_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace vorlena::shell::win32 {

std::optional<std::filesystem::path> local_app_data_folder() {
  PWSTR folder = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(result) && folder) path = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace vorlena::shell::win32
