// SfxHeader: "MPV", the option byte, a reserved word, HeaderSize, then four
// counted texts (caption, default folder, command, start message).
#include "mksfx.h"

namespace mksfx {

namespace {

// The stub reads the first byte of the start message as the kind of box when
// it is below 7, and drops it: 1 OK/Cancel, 2 Yes/No, anything else plain.
constexpr uint8_t KindOkCancel = 1;
constexpr uint8_t KindYesNo = 2;
constexpr uint8_t KindPlainGuard = 3;  // shields a plain text that starts below 7

std::string EncodeStartMessage(const std::string& text, StartKind kind) {
  if (text.empty()) return text;
  switch (kind) {
    case StartKind::OkCancel: return std::string(1, static_cast<char>(KindOkCancel)) + text;
    case StartKind::YesNo: return std::string(1, static_cast<char>(KindYesNo)) + text;
    case StartKind::Plain: break;
  }
  if (static_cast<uint8_t>(text[0]) < 7) return std::string(1, static_cast<char>(KindPlainGuard)) + text;
  return text;
}

void CheckText(const char* what, const std::string& text) {
  if (text.size() > MaxTextLength)
    throw Failure(std::string(what) + " is " + std::to_string(text.size()) + " bytes; at most " +
                  std::to_string(MaxTextLength) + " fit in the header");
  if (text.find('\0') != std::string::npos)
    throw Failure(std::string(what) + " holds a NUL byte, which would end it early");
}

}  // namespace

std::vector<uint8_t> BuildSfxHeader(const HeaderFields& fields) {
  const std::string message = EncodeStartMessage(fields.startMessage, fields.startKind);
  CheckText("caption", fields.caption);
  CheckText("default folder", fields.defaultFolder);
  CheckText("run command", fields.command);
  CheckText(message.size() == fields.startMessage.size() ? "start message" : "start message with its kind byte",
            message);

  std::vector<uint8_t> out = {'M', 'P', 'V', fields.flags};
  Append16(out, 0);  // reserved
  Append16(out, 0);  // HeaderSize, set below
  for (const std::string* text : {&fields.caption, &fields.defaultFolder, &fields.command, &message}) {
    out.push_back(static_cast<uint8_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
  }
  Put16(&out[6], static_cast<uint32_t>(out.size()));
  return out;
}

std::string Printable(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Windows reserves these names in every folder, in any case, with any
// extension and with trailing dots or spaces; writing to one writes to the
// device. The stub refuses them (its own rule, extract/SFXwalk.cpp).
bool IsDeviceName(const std::string& part) {
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// The stub joins the name to the destination folder as stored, and treats
// '/', '\' and ':' all as separators: anything that could leave the folder
// or name another drive is refused here, before it reaches a user.
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.size() > MaxEntryName)
    return "name of " + std::to_string(name.size()) + " bytes (the stub takes at most " +
           std::to_string(MaxEntryName) + ")";
  if (name.find('\0') != std::string::npos) return "name holds a NUL byte";
  if (name[0] == '/' || name[0] == '\\') return "absolute name";
  if (name.find(':') != std::string::npos) return "name holds ':' (drive or stream name)";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "name climbs out of the folder with '..'";
    if (IsDeviceName(name.substr(start, end - start)))
      return "'" + name.substr(start, end - start) + "' is a device name on Windows";
    if (end != name.size() && end == start) return "name holds an empty folder part";
    start = end + 1;
  }
  return "";
}

}  // namespace mksfx
