// Stand-in: the registry as a table that tests fill. Keys compare without
// regard to case, as in the real registry; a value is kept as its text in
// UTF-8 (NULs included where the value has them) and read as UTF-16.
#include <string.h>
#include <strings.h>

#include <map>
#include <string>

#include "platform/registry.h"
#include "platform/standin.h"

namespace {
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
// "root\key path" -> value name -> data
std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> table;

std::string RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKCR";
  if (root == HKEY_CURRENT_USER) return "HKCU";
  if (root == HKEY_LOCAL_MACHINE) return "HKLM";
  if (root == HKEY_USERS) return "HKU";
  return "";
}

bool failReads = false;
int openKeys = 0;
}  // namespace

struct StandinKey {
  std::string path;
};

void StandinRegistrySet(HKEY root, const std::string& keyPath, const std::string& valueName,
                        const std::string& data) {
  table[RootName(root) + "\\" + keyPath][valueName] = data;
}

void StandinRegistryClear() {
  table.clear();
  failReads = false;
  openKeys = 0;
}

void StandinRegistryFailReads(bool fail) { failReads = fail; }
int StandinRegistryOpenKeys() { return openKeys; }

LSTATUS WINAPI RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  std::string rootName = RootName(root);
  if (rootName.empty() || !subKey) return ERROR_FILE_NOT_FOUND;
  std::string path = rootName + "\\" + StandinUtf8(subKey);
  if (!table.count(path)) return ERROR_FILE_NOT_FOUND;
  *result = new StandinKey{path};
  ++openKeys;
  return ERROR_SUCCESS;
}

// A value's text is answered as the registry keeps it: UTF-16, two bytes a unit.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                LPDWORD size) {
  auto keyEntry = table.find(key->path);
  if (keyEntry == table.end()) return ERROR_FILE_NOT_FOUND;
  auto value = keyEntry->second.find(valueName ? StandinUtf8(valueName) : "");
  if (value == keyEntry->second.end()) return ERROR_FILE_NOT_FOUND;
  std::u16string text = StandinWide(value->second);
  if (type) *type = 1;  // REG_SZ
  DWORD needed = static_cast<DWORD>(text.size() * sizeof(WCHAR));
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (failReads) return ERROR_MORE_DATA;
  if (!size || *size < needed) {
    if (size) *size = needed;
    return ERROR_MORE_DATA;
  }
  memcpy(data, text.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  delete key;
  --openKeys;
  return ERROR_SUCCESS;
}
