// The installation's reasons in Chinese, with the file, folder or drive they concern.
#include "install/failure_reason.h"

#include <cstdio>
#include <cwchar>

#include "install/product.h"
#include "platform/error.h"
#include "platform/text_win.h"

namespace {

// The engine's UTF-8 path as Windows shows it, one separator between a folder and a name (the engine joins the
// install directory's final separator and the name's first); "?" when it has no UTF-16 form.
void wide_of(const char* utf8, wchar_t* out, size_t cap) {
    // If the text has no UTF-16 form, out holds only "?", so callers still get a NUL-terminated
    // string to format.
    if (!utf16_from_utf8(utf8, out, cap)) {
        swprintf(out, cap, L"?");
        return;
    }
    // Compacts in place. n never passes i, so each unit is read before it can be overwritten. From
    // index 2 on, a separator right after another is dropped, so C:\Prog\\a.exe becomes
    // C:\Prog\a.exe. The pair at indices 0 and 1 of \\server\share is kept.
    size_t n = 0;
    for (size_t i = 0; out[i]; ++i) {
        const bool separator = out[i] == L'\\' || out[i] == L'/';
        // A network path's leading pair stays.
        if (separator && i > 1 && (out[i - 1] == L'\\' || out[i - 1] == L'/')) continue;
        out[n++] = out[i];
    }
    out[n] = L'\0';
}

// A system error as a technician would say it.
void cause_of(int error, wchar_t* out, size_t cap) {
    // Only the other kind prints the number itself, through CAUSE_OTHER's %d; each named kind
    // gives fixed words.
    switch (os_error_kind(error)) {
    case OsErrorKind::held: swprintf(out, cap, L"%ls", CAUSE_HELD); break;
    case OsErrorKind::denied: swprintf(out, cap, L"%ls", CAUSE_DENIED); break;
    case OsErrorKind::full: swprintf(out, cap, L"%ls", CAUSE_FULL); break;
    case OsErrorKind::too_long: swprintf(out, cap, L"%ls", CAUSE_TOO_LONG); break;
    case OsErrorKind::other: swprintf(out, cap, CAUSE_OTHER, error); break;
    }
}

// Binary megabytes: 1048576 bytes is 1.0, and 1572864 bytes shows as 1.5 through REASON_NO_ROOM's
// %.1f.
double megabytes(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

void preflight_reason(const PreflightReport& report, wchar_t* out, size_t cap) {
    wchar_t path[WIDE_PATH_CAP], cause[128];
    // The path and cause are converted before the switch even when the chosen text uses neither.
    // The volume is converted only for no_room, which names the drive instead of the path.
    wide_of(report.path, path, WIDE_PATH_CAP);
    cause_of(report.system_error, cause, sizeof cause / sizeof cause[0]);
    switch (report.check) {
    case PreflightResult::path: swprintf(out, cap, REASON_PATH_TOO_LONG, path); break;
    case PreflightResult::blocked: swprintf(out, cap, REASON_IN_THE_WAY, path); break;
    case PreflightResult::link: swprintf(out, cap, REASON_LINK, path); break;
    case PreflightResult::no_room: {
        wchar_t volume[WIDE_PATH_CAP];
        wide_of(report.volume, volume, WIDE_PATH_CAP);
        swprintf(out, cap, REASON_NO_ROOM, volume, megabytes(report.needed), megabytes(report.available));
        break;
    }
    case PreflightResult::not_writable: swprintf(out, cap, REASON_NOT_WRITABLE, path, cause); break;
    case PreflightResult::denied: swprintf(out, cap, REASON_CANNOT_REPLACE, path, cause); break;
    case PreflightResult::ok:  // not a refusal: none is given
    // These two fall outside this function's range; they print the bare path so that out is still
    // filled.
    case PreflightResult::held: swprintf(out, cap, L"%ls", path); break;
    }
}

void extraction_reason(const ExtractFailure& failure, wchar_t* out, size_t cap) {
    wchar_t path[WIDE_PATH_CAP], cause[128];
    wide_of(failure.path, path, WIDE_PATH_CAP);
    cause_of(failure.system_error, cause, sizeof cause / sizeof cause[0]);
    // Only write shows both the file and the system's cause, and path shows just the file. Any
    // fault not named here gets the undecodable text.
    switch (failure.what) {
    case ExtractFault::write: swprintf(out, cap, REASON_WRITE, path, cause); break;
    case ExtractFault::path: swprintf(out, cap, REASON_PATH_TOO_LONG, path); break;
    case ExtractFault::record: swprintf(out, cap, L"%ls", REASON_DAMAGED); break;
    default: swprintf(out, cap, L"%ls", REASON_UNDECODABLE); break;
    }
}

namespace {

// The reason line of an installation that did not install.
void result_reason(const InstallReport& report, wchar_t* out, size_t cap) {
    wchar_t path[WIDE_PATH_CAP], cause[128];
    wide_of(report.path, path, WIDE_PATH_CAP);
    cause_of(report.system_error, cause, sizeof cause / sizeof cause[0]);
    // Results without their own text, such as the pre-flight's refusals, are described from
    // report.preflight. An extraction failure defers to extraction_reason with the engine's own
    // failure record.
    switch (report.result) {
    case InstallResult::busy: swprintf(out, cap, L"%ls", REASON_BUSY); break;
    case InstallResult::recovery_stuck: swprintf(out, cap, REASON_EARLIER_STUCK, cause); break;
    case InstallResult::extract_failed: extraction_reason(report.extract, out, cap); break;
    case InstallResult::commit_failed:
    // Both commit outcomes name the path whose move failed and the system's cause.
    case InstallResult::commit_stuck: swprintf(out, cap, REASON_MOVE, path, cause); break;
    default: preflight_reason(report.preflight, out, cap); break;
    }
}

}  // namespace

void installation_reason(const InstallReport& report, wchar_t* out, size_t cap) {
    result_reason(report, out, cap);
    // product_unchanged false gives the unfinished line; true with a fresh run gives
    // nothing-installed; true otherwise gives unchanged.
    const wchar_t* product = PRODUCT_UNCHANGED;
    if (!product_unchanged(report.result)) product = PRODUCT_UNFINISHED;
    else if (report.fresh) product = PRODUCT_NOTHING_INSTALLED;
    // Each line is appended at the text's current length, so the reason stays first and the
    // product line comes second.
    const size_t used = wcslen(out);
    swprintf(out + used, cap - used, L"\n%ls", product);
    // Only a finished or undone earlier commit adds a third line; any other Recovery value adds
    // nothing.
    const wchar_t* earlier = report.recovered == Recovery::rolled_forward ? EARLIER_FINISHED
                             : report.recovered == Recovery::rolled_back  ? EARLIER_UNDONE
                                                                          : nullptr;
    const size_t more = wcslen(out);
    if (earlier) swprintf(out + more, cap - more, L"\n%ls", earlier);
}

void held_question(const PreflightReport& report, const wchar_t* programs, wchar_t* out, size_t cap) {
    // A non-empty program list wins; a null or empty one falls back to listing the files.
    if (programs && programs[0]) {
        swprintf(out, cap, QUESTION_HELD_BY, programs);
        return;
    }
    // The files, one a line, when nobody can say which program holds them.
    wchar_t files[2048] = L"";
    // At most PREFLIGHT_HELD_LISTED paths, with a line break before each but the first, so two
    // files a and b give "a\nb".
    for (int i = 0; i < report.held_count && i < PREFLIGHT_HELD_LISTED; ++i) {
        wchar_t path[WIDE_PATH_CAP];
        wide_of(report.held[i], path, WIDE_PATH_CAP);
        const size_t used = wcslen(files);
        swprintf(files + used, sizeof files / sizeof files[0] - used, L"%ls%ls", used ? L"\n" : L"", path);
    }
    swprintf(out, cap, QUESTION_FILES_HELD, files);
}

void two_lines(const wchar_t* first, const wchar_t* second, wchar_t* out, size_t cap) {
    swprintf(out, cap, L"%ls\n%ls", first, second);
}
