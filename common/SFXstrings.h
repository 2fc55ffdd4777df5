// Every text the stub shows, in one place.
#pragma once

// The default caption is also pasted into SFX_ABOUT_CAPTION by literal concatenation, so changing
// it changes the About box's caption too.
#define SFX_DEFAULT_CAPTION "Tessil Self-Extractor"
#define SFX_CAPTION_ERROR "Error.."
#define SFX_CAPTION_FINISHED "Finished."
#define SFX_MSG_READ_ERROR "Error reading archive"
#define SFX_MSG_INVALID_NAME "Invalid filename"
#define SFX_MSG_UNKNOWN_METHOD "Unknown compression type"
#define SFX_MSG_SOME_FAILED "Some file(s) could not be extracted"
#define SFX_MSG_ALL_EXTRACTED "All files have been extracted"
#define SFX_MSG_BAD_SIZE "Incorrect file size, please try to download this file again."
#define SFX_MSG_CLOSE_FAILED "Cannot close the file"
// The limit is written into the message as plain text; it does not follow TextBufferSize if that
// constant changes.
#define SFX_MSG_PATH_TOO_LONG "Folder name too long (over 259 characters)"
#define SFX_MSG_BAD_PASSWORD "The password is not correct"
#define SFX_PASSWORD_AGAIN "Wrong password, try again."
#define SFX_CAPTION_RUN_FAILED "Cannot run .."
// The exit codes listed here must stay in step with the Exit values of SFXgbls.h, 0 through 5 in
// the same order.
#define SFX_USAGE \
  "/S silent\n/D=folder\n/O:overwrite|skip|ask\n/NORUN\n-ppassword\n/LOG=file\n\n" \
  "Exit codes: 0 done, 1 not all extracted, 2 bad archive, 3 ended by user, 4 bad switch, 5 command not started"
#define SFX_MSG_DIR_ERROR "Error in directory .."
#define SFX_CAPTION_OPEN_FAILED "Cannot open file .."
#define SFX_CAPTION_WRITE_FAILED "Cannot write file .."
#define SFX_CAPTION_DISK_FULL "Disk full: cannot write file .."
#define SFX_STATUS_EXTRACTING "Extracting: "
// A printf-style format built on SFX_STATUS_EXTRACTING: %s takes the name and %u the percentage,
// and %% gives a literal percent sign; "a.txt" at 40 gives "Extracting: a.txt (40%)".
#define SFX_STATUS_PROGRESS SFX_STATUS_EXTRACTING "%s (%u%%)"
#define SFX_STOP_QUESTION "Stop extracting? The file being written and those not yet written stay to be extracted."
#define SFX_OVERWRITE_QUESTION "...already exists, overwrite ?"
#define SFX_ABOUT_CAPTION "About " SFX_DEFAULT_CAPTION
#define SFX_ABOUT_TEXT \
  "Tessil Self-Extractor\n\nUnpacks the ZIP archive attached to this program.\nDeflate, CRC-32 and decryption are its own, written from RFC 1951 and the ZIP format."
#define SFX_BROWSE_TITLE "Please choose the destination directory"
#define SFX_BROWSE_CAPTION "Extract to : "
#define SFX_NEW_BUTTON "New..."
// The caption holds the same two characters as SFX_FOLDER_MARKER below.
#define SFX_RUN_CAPTION "After extraction, >< : "
#define SFX_VERB_RUN "run"
#define SFX_VERB_INSTALL "install"
#define SFX_FOLDER_MARKER "><"
// The INF command lines from the host's name on: the host stands in the
// Windows folder (95 family) or the system folder (NT family), and its path is
// quoted, so it ends in a quote.
#define SFX_INF_LINE_WIN95 "\\rundll.exe\" setupx.dll,InstallHinfSection DefaultInstall 132 "
// Unlike the 95-family line, this one stops right after the section name, with no 132 and no
// trailing space.
#define SFX_INF_LINE_NT "\\rundll32.exe\" setupapi.dll,InstallHinfSection DefaultInstall"
#define SFX_INF_NT_SUFFIX ".ntx86"
