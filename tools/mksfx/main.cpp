// mksfx [options] -o OUT.exe INPUT...   builds a combined file
// mksfx --inspect FILE                  shows what the stub will see in one
// Arguments are UTF-8: as they come on Linux, converted from the wide command
// line on Windows, so that names and texts outside the ANSI code page arrive.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>

#include "mksfx.h"
#include "peimage.h"
#include "resources.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

// The stub images, generated from the Windows builds (empty when a build
// was missing when mksfx was built).
extern const unsigned char MksfxStub32[];
// A size of zero means that build was not there; LoadStub then refuses and asks for --stub FILE.
extern const unsigned long MksfxStub32Size;
extern const unsigned char MksfxStub64[];
extern const unsigned long MksfxStub64Size;

namespace mksfx {
namespace {

// Printed to standard output for -h or --help, ending with code 0, and to standard error, ending
// with code 2, when mksfx gets no arguments.
const char Usage[] =
    "usage: mksfx [options] -o OUT.exe INPUT...\n"
    "       mksfx --inspect FILE\n"
    "INPUT: one .zip archive (appended after checks), or files and folders (zipped here):\n"
    "  a folder DIR gives entries DIR/...; DIR/ (a closing slash), . and --contents-of DIR\n"
    "  store what is in DIR without that level; dot-files are stored too\n"
    "  -o, --output OUT.exe         the file to write\n"
    "  --inspect FILE               show what the stub will see in a combined file\n"
    "  --caption TEXT               window caption\n"
    "  --default-folder TEXT        destination offered: a folder, a registry value HKCU\\Key\\Value\n"
    "                               (or HKLM, HKU; |Sub adds a folder below it), or >< (the temporary folder)\n"
    "  --run COMMAND                program|parameters, opened after a successful extraction in the\n"
    "                               destination; >< stands for it (quote parameters that may hold spaces)\n"
    "  --start-message TEXT         message shown at start\n"
    "  --start-message-kind K       plain | okcancel | yesno\n"
    "  --overwrite MODE             ask | skip | overwrite (preset choice)\n"
    "  --show-run-checkbox          show the run check box\n"
    "  --keep-pending-on-retry      a second Extract takes only what failed\n"
    "  --hide-overwrite-choice      remove the overwrite choice\n"
    "  --no-size-check              do not check the archive's end at start\n"
    "  --auto-extract               extract without waiting for the user\n"
    "  --no-finished-message        no closing \"Finished.\" message\n"
    "  --wait                       wait for the command and end with its exit code\n"
    "  --temporary                  extract into a new folder under %TEMP%, run the command,\n"
    "                               wait for it, then delete the folder (needs --run)\n"
    "  --no-switches                the stub ignores its command line (/S, /D=, ...)\n"
    "  --password PW                encrypt the files zipped here (traditional ZIP encryption)\n"
    "  --stub64 | --stub FILE       the 64-bit stub, or a stub image from a file\n"
    "  --contents-of DIR            store the contents of DIR, without DIR/ in their names\n"
    "  --level N                    0 stores, 1-9 deflate with zlib (9, the default, is zlib's best),\n"
    "                               10-12 with libdeflate, slower and smaller; best deflates each\n"
    "                               file with libdeflate's 12 and with zopfli and keeps the smaller\n"
    "                               (far slower: minutes for tens of MB)\n"
    "  --icon FILE.ico              the program's icon: every image of 16 to 256 pixels (PNG ones too)\n"
    "  --version-info KEY=VALUE     a text of the Details tab; KEY is ProductName, ProductVersion,\n"
    "                               FileVersion, CompanyName, FileDescription or LegalCopyright\n"
    "                               (the versions as 1.2.3.4); repeatable\n"
    "  --elevation LEVEL            asInvoker (the stub's) | highestAvailable | requireAdministrator:\n"
    "                               whether Windows asks for administrator rights at start\n"
    "  --exclude PATTERN            leave out entries whose name matches a shell pattern (*, ?, [...];\n"
    "                               * matches / too); a pattern without / also matches a name's last\n"
    "                               part: --exclude .git leaves out every .git folder, --exclude '*.pdb'\n"
    "                               every .pdb file; a folder left out takes everything below it\n"
    "  -h, --help                   this text\n"
    "SOURCE_DATE_EPOCH set: no time stamp later than it (the same files give the same bytes)\n";

// What the command line asks for, filled and checked by ParseArguments, then read by Build or,
// when inspect is set, by Inspect alone.
struct Options {
  HeaderFields header;
  // These record whether an option appeared at all, so the checks after parsing can tell an option
  // given an empty value from one not given, and --temporary can tell a --default-folder of the
  // user's from none.
  bool kindGiven = false, messageGiven = false, folderGiven = false;
  ZipSettings zip;
  // passwordGiven lets an explicit empty --password be refused; both let Build refuse these
  // options next to an existing .zip, which is appended with its data as it is.
  bool passwordGiven = false, levelGiven = false;
  int stub = 32;  // 32, 64, or 0 for stubFile
  // A non-empty inspect sends main to Inspect instead of Build; stubFile is read only when stub is
  // 0.
  fs::path stubFile, output, inspect;
  std::vector<TreeInput> inputs;
  // Only the path: Build reads the file into resources.icon before the stub is loaded, so a bad
  // icon fails before any output is opened.
  fs::path icon;
  StubResources resources;  // the icon's images are read by Build
};

// DIR/ (DIR\ on Windows), . and .. stand for a folder's contents, as with rsync.
TreeInput InputFromArgument(const std::string& arg) {
  // The argument is UTF-8 on both platforms, so u8path keeps names outside the ANSI code page.
  fs::path path = fs::u8path(arg);
  // An empty argument gives 0 here and an empty leaf, so it counts as a plain path, not as a
  // folder's contents.
  char last = arg.empty() ? 0 : arg.back();
  bool slash = last == '/';
#ifdef _WIN32
  slash = slash || last == '\\';
#endif
  std::string leaf = path.filename().u8string();
  // The flag means store what is in the folder without its own level: for "src/" the filename is
  // empty, so only the slash test marks it, "src/." and ".." are caught by their leaf, and "src"
  // gives entries src/....
  return {path, slash || leaf == "." || leaf == ".."};
}

// Reads the arguments in one pass: flag options OR their bit in, a value option takes the next
// argument, a later value replaces an earlier one, and anything not starting with '-' is an input;
// the checks that need the whole line run once the loop ends.
Options ParseArguments(int argc, char** argv) {
  Options o;
  // Each of these sets one bit of the header's option byte.
  const std::map<std::string, uint8_t> flagOptions = {
      {"--show-run-checkbox", FlagShowRunCheckBox},     {"--keep-pending-on-retry", FlagKeepPendingOnRetry},
      {"--hide-overwrite-choice", FlagHideOverwriteChoice}, {"--no-size-check", FlagNoSizeCheck},
      {"--auto-extract", FlagAutoExtract},              {"--no-finished-message", FlagNoFinishedMessage}};
  // These bits go to header.extra, which BuildSfxHeader writes as the extra record only when a bit
  // is set.
  const std::map<std::string, uint8_t> extraOptions = {
      {"--wait", ExtraWait}, {"--temporary", ExtraTemporary}, {"--no-switches", ExtraNoSwitches}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it, so "--caption -x" gives
    // the caption "-x"; at the end of the line it throws instead.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure(arg + " needs a value");
      return argv[++i];
    };
    auto flag = flagOptions.find(arg);
    auto extra = extraOptions.find(arg);
    if (flag != flagOptions.end()) {
      o.header.flags |= flag->second;
    } else if (extra != extraOptions.end()) {
      o.header.extra |= extra->second;
    } else if (arg == "--caption") {
      o.header.caption = value();
    } else if (arg == "--default-folder") {
      o.header.defaultFolder = value();
      o.folderGiven = true;
    } else if (arg == "--run") {
      o.header.command = value();
    } else if (arg == "--start-message") {
      o.header.startMessage = value();
      o.messageGiven = true;
    } else if (arg == "--start-message-kind") {
      std::string kind = value();
      o.kindGiven = true;
      if (kind == "plain") o.header.startKind = StartKind::Plain;
      else if (kind == "okcancel") o.header.startKind = StartKind::OkCancel;
      else if (kind == "yesno") o.header.startKind = StartKind::YesNo;
      else throw Failure("--start-message-kind is plain, okcancel or yesno, not " + kind);
    } else if (arg == "--overwrite") {
      std::string mode = value();
      // Both overwrite bits are cleared first, so the last --overwrite wins and "ask" leaves
      // neither set.
      o.header.flags &= static_cast<uint8_t>(~(FlagOverwriteReplace | FlagOverwriteSkip));
      if (mode == "overwrite") o.header.flags |= FlagOverwriteReplace;
      else if (mode == "skip") o.header.flags |= FlagOverwriteSkip;
      else if (mode != "ask") throw Failure("--overwrite is ask, skip or overwrite, not " + mode);
    } else if (arg == "--password") {
      o.zip.password = value();
      o.passwordGiven = true;
    } else if (arg == "--contents-of") {
      o.inputs.push_back({fs::u8path(value()), true});
    } else if (arg == "--level") {
      std::string level = value();
      bool best = level == "best";
      // Apart from "best", only one or two digits not above HighestNumberedLevel pass; the size
      // test runs first, so std::stoi never sees a longer string, and "007" is refused.
      if (!best && (level.empty() || level.size() > 2 || level.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(level) > HighestNumberedLevel))
        throw Failure("--level is 0 to " + std::to_string(HighestNumberedLevel) + " or best, not " + level);
      o.zip.level = best ? BestLevel : std::stoi(level);
      o.levelGiven = true;
      // A level above 9 needs libdeflate; when best was asked and zopfli is missing too, one
      // message names both, and the check after this one catches best with libdeflate present but
      // no zopfli.
      if (o.zip.level > 9 && !HaveLibdeflate())
        throw Failure("--level " + level + " needs libdeflate" + (best && !HaveZopfli() ? " and zopfli" : "") +
                      ", which this mksfx was built without; 9 is zlib's best");
      if (best && !HaveZopfli())
        throw Failure("--level best needs zopfli, which this mksfx was built without; 12 is libdeflate's best");
    } else if (arg == "--exclude") {
      o.zip.excludes.push_back(value());
      if (o.zip.excludes.back().empty()) throw Failure("--exclude needs a pattern");
    } else if (arg == "--stub64") {
      o.stub = 64;
    } else if (arg == "--stub") {
      o.stub = 0;
      o.stubFile = fs::u8path(value());
    } else if (arg == "--icon") {
      o.icon = fs::u8path(value());
    } else if (arg == "--version-info") {
      // A KEY may be given once: each new pair's key is compared with those already taken, and a
      // repeat fails rather than replacing the earlier text.
      auto text = ParseVersionInfo(value());
      for (const auto& given : o.resources.version)
        if (given.first == text.first) throw Failure("--version-info " + text.first + " is given twice");
      o.resources.version.push_back(text);
    } else if (arg == "--elevation") {
      std::string level = value();
      // Only the spellings in ElevationLevels pass, compared exactly, so their case matters.
      if (std::find(std::begin(ElevationLevels), std::end(ElevationLevels), level) == std::end(ElevationLevels))
        throw Failure("--elevation is asInvoker, highestAvailable or requireAdministrator, not " + level);
      o.resources.elevation = level;
    } else if (arg == "-o" || arg == "--output") {
      o.output = fs::u8path(value());
    } else if (arg == "--inspect") {
      o.inspect = fs::u8path(value());
    } else if (arg == "-h" || arg == "--help") {
      // Help ends the run at once with code 0, whatever else is on the line; arguments after it
      // are not read.
      std::cout << Usage;
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw Failure("unknown option " + arg + " (mksfx --help lists them)");
    } else {
      o.inputs.push_back(InputFromArgument(arg));
    }
  }
  // With --inspect only -o and inputs are refused; none of the build checks below run.
  if (!o.inspect.empty()) {
    if (!o.output.empty() || !o.inputs.empty()) throw Failure("--inspect takes one file and nothing else");
    return o;
  }
  if (o.output.empty()) throw Failure("no output file (-o OUT.exe)");
  if (o.inputs.empty()) throw Failure("no input: name one .zip, or files and folders");
  if (o.kindGiven && !o.messageGiven) throw Failure("--start-message-kind needs --start-message");
  // BuildSfxHeader leaves an empty start message empty and so drops its kind byte; an asking kind
  // with no text would be lost without this check.
  if (o.kindGiven && o.header.startMessage.empty() && o.header.startKind != StartKind::Plain)
    throw Failure("a start message that asks needs a text");
  // The empty password is refused only when --password was given.
  if (o.passwordGiven && o.zip.password.empty())
    throw Failure("--password is empty; the stub takes no empty password");
  // A password longer than MaxPasswordLength bytes could not be typed at the stub, so it is
  // refused here.
  if (o.zip.password.size() > MaxPasswordLength)
    throw Failure("--password is " + std::to_string(o.zip.password.size()) + " bytes; users can type at most " +
                  std::to_string(MaxPasswordLength));
  if (o.header.extra & ExtraTemporary) {
    if (o.header.command.empty())
      throw Failure("--temporary needs --run: the temporary folder is there for the command, and is deleted "
                    "once it ends");
    // The stub makes the folder itself, under %TEMP%; the header only says so.
    if (o.folderGiven && o.header.defaultFolder != TemporaryFolderMarker)
      throw Failure("--temporary extracts into a new folder under %TEMP%; --default-folder can only be \"" +
                    std::string(TemporaryFolderMarker) + "\" there, not \"" + o.header.defaultFolder + "\"");
    // The header carries only the marker; a --default-folder equal to the marker passes, any other
    // fails just above.
    o.header.defaultFolder = TemporaryFolderMarker;
  }
  // A temporary folder is new on every run, so nothing there is ever overwritten.
  bool asks = (o.header.flags & (FlagOverwriteReplace | FlagOverwriteSkip)) == 0;
  // The preset asks when neither overwrite bit is set; with auto-extract that only warns, since a
  // second run stops at each file already there, and a temporary folder, new on every run, needs
  // no warning.
  if ((o.header.flags & FlagAutoExtract) && asks && !(o.header.extra & ExtraTemporary))
    Warn("--auto-extract with the overwrite preset \"ask\": a second run will stop at the overwrite question "
         "for every file already there; give --overwrite overwrite or --overwrite skip to run unattended");
  return o;
}

// Compares the extension in lower case, so "DATA.ZIP" counts; the name alone decides, and callers
// check separately that it is a regular file.
bool IsZipName(const fs::path& p) {
  std::string ext = p.extension().u8string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".zip";
}

// The stub image, its resources replaced as the options ask.
std::vector<uint8_t> LoadStub(const Options& o) {
  std::vector<uint8_t> image;
  std::string what;
  // stub 0 comes from --stub: the file is read whole, and `what` names it in the messages below.
  if (o.stub == 0) {
    std::ifstream in(o.stubFile, std::ios::binary);
    if (!in) throw Failure("cannot read the stub " + o.stubFile.u8string());
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    what = "the stub " + o.stubFile.u8string();
  } else {
    const unsigned char* bytes = o.stub == 64 ? MksfxStub64 : MksfxStub32;
    unsigned long size = o.stub == 64 ? MksfxStub64Size : MksfxStub32Size;
    // A zero size is the empty array of a build that was missing when mksfx was built.
    if (size == 0)
      throw Failure(std::string("this mksfx was built without the ") + (o.stub == 64 ? "64" : "32") +
                    "-bit stub; give one with --stub FILE");
    image.assign(bytes, bytes + size);
    what = std::string("the built-in ") + (o.stub == 64 ? "64" : "32") + "-bit stub";
  }
  // The stub finds its header where its image ends, so nothing may follow the image.
  PeLayout layout;
  std::string problem;
  // ReadPeLayout finds where the image ends and its certificate entry; a damaged image fails here
  // with its reason.
  if (!ReadPeLayout(image.data(), image.size(), layout, problem)) throw Failure(what + " is damaged: " + problem);
  // The dword at +4 of the certificate entry is the size of the signature table, so non-zero means
  // the stub is signed.
  if (Get32(&image[layout.certificateEntry + 4]))
    throw Failure(what + " carries a code signature; sign the combined file instead, as the last step");
  // Bytes after the image's end would stand between it and the header written next, where the stub
  // would not find it.
  if (image.size() != layout.imageEnd)
    throw Failure(what + " is " + std::to_string(image.size()) + " bytes, but its image ends at " +
                  std::to_string(layout.imageEnd) + " (section " + Printable(layout.lastSection, true) +
                  "), where it looks for its header");
  // Resources are rewritten only when some resource option was given; otherwise the image stays as
  // loaded.
  if (o.resources.Any()) image = ApplyResources(image, layout, o.resources);
  return image;
}

// Builds the header and reads icon and stub first, so bad texts, icon or stub fail before the
// output is opened; then writes stub, header and archive in that order, pads the end and commits.
int Build(Options o) {
  std::vector<uint8_t> header = BuildSfxHeader(o.header);
  if (!o.icon.empty()) o.resources.icon = ReadIconFile(o.icon);
  std::vector<uint8_t> stub = LoadStub(o);
  // Zip mode needs exactly one input that is a regular file named .zip; a folder called x.zip is
  // zipped as a tree.
  bool zip = o.inputs.size() == 1 && IsZipName(o.inputs[0].path) && fs::is_regular_file(o.inputs[0].path);
  // A .zip file among several inputs is refused rather than stored as one more file.
  for (const TreeInput& input : o.inputs)
    if (!zip && IsZipName(input.path) && fs::is_regular_file(input.path) && o.inputs.size() > 1)
      throw Failure(input.path.u8string() + ": a .zip input must be the only input");
  // These options act only on what mksfx compresses itself, so each is refused next to an existing
  // .zip, which is appended after its checks.
  if (zip && o.passwordGiven)
    throw Failure("--password encrypts only what mksfx zips itself, not an existing .zip");
  if (zip && o.levelGiven)
    throw Failure("--level applies to what mksfx zips itself; an existing .zip keeps its compressed data");
  if (zip && !o.zip.excludes.empty())
    throw Failure("--exclude applies to what mksfx zips itself, not to an existing .zip");

  ZipSettings settings = o.zip;
  // SOURCE_DATE_EPOCH, when set, caps the time stamps, so the same files give the same bytes.
  settings.latestTime = SourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"));
  Output out(o.output);
  // The stub ends exactly where its image ends, so the header written next lands where the stub
  // looks for it, and the archive follows the header.
  out.Write(stub);
  out.Write(header);
  uint64_t endRecord;
  if (zip) {
    endRecord = AppendZip(o.inputs[0].path, out);
  } else {
    std::vector<fs::path> skip;
    std::error_code error;
    // The output and its temporary file, made canonical, are handed to ZipInputs as paths to skip;
    // the error_code overload keeps a path that cannot be resolved from throwing.
    for (const fs::path& p : {o.output, out.TempPath()}) skip.push_back(fs::weakly_canonical(p, error));
    endRecord = ZipInputs(o.inputs, settings, out, skip);
  }
  PadForSigning(out, endRecord);
  // The size is read from the stream's position before Commit.
  uint64_t size = out.Position();
  out.Commit();
  std::cerr << "mksfx: wrote " << o.output.u8string() << ", " << size << " bytes\n";
  return 0;
}

}  // namespace
}  // namespace mksfx

#ifdef _WIN32
// The command line in UTF-8, from its wide form.
std::vector<std::string> WideArguments() {
  // CommandLineToArgvW splits the wide command line by the Windows quoting rules; count receives
  // the number of arguments.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    // With a length of -1 the count includes the closing NUL, so the string gets bytes - 1
    // characters; an empty argument gives 1 and skips the second call.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], bytes, nullptr, nullptr);
    args.push_back(arg);
  }
  // The array from CommandLineToArgvW is released with LocalFree; args keeps its own copies.
  LocalFree(wide);
  return args;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // On Windows argv is rebuilt from the UTF-8 copies and ends in a null pointer as argv does; args
  // and pointers live until main returns, so the pointers stay valid throughout.
  std::vector<std::string> args = WideArguments();
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  argc = static_cast<int>(args.size());
  argv = pointers.data();
#endif
  // No arguments at all prints the usage to standard error and ends with 2, apart from the 1 of a
  // failed run.
  if (argc < 2) {
    std::cerr << mksfx::Usage;
    return 2;
  }
  try {
    mksfx::Options o = mksfx::ParseArguments(argc, argv);
    // Inspect's return value becomes the exit code.
    if (!o.inspect.empty()) return mksfx::Inspect(o.inspect, stdout);
    return mksfx::Build(o);
  } catch (const mksfx::Failure& failure) {
    std::cerr << "mksfx: error: " << failure.what() << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "mksfx: error: " << failure.what() << "\n";
  }
  return 1;
}
