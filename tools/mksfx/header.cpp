// SfxHeader: "MPV", the option byte, a reserved word, HeaderSize, then four
// counted texts (caption, default folder, command, start message), and the
// extra record when it has a bit to carry. The texts are UTF-8, and the
// reserved word says so.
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
  if (Utf8Units(text) < 0) throw Failure(std::string(what) + " is not valid UTF-8");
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
  Append16(out, Utf8TextsTag);  // the texts are UTF-8, as given
  Append16(out, 0);  // HeaderSize, set below
  for (const std::string* text : {&fields.caption, &fields.defaultFolder, &fields.command, &message}) {
    out.push_back(static_cast<uint8_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
  }
  if (fields.extra) {
    out.insert(out.end(), ExtraRecordTag, ExtraRecordTag + 4);
    out.push_back(1);
    out.push_back(fields.extra);
  }
  Put16(&out[6], static_cast<uint32_t>(out.size()));
  return out;
}

std::string Printable(const std::string& name, bool high) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 0x20 && c != 0x7F && (c < 0x80 || !high)) {
      out += ch;
      continue;
    }
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace mksfx
