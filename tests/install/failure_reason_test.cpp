// The failure box's lines after its first: the cause, what became of the product, and an earlier run finished.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "install/failure_reason.h"

namespace {

// One row of the table: the report fields the test sets, the path used for both path fields, and
// the whole text the box must show.
struct Case {
    const char* what;
    InstallResult result;
    bool fresh;
    Recovery recovered;
    // Copied into both the report's own error and the extraction's, so whichever one the text is
    // built from, the same cause appears.
    int system_error;
    const char* path;  // the report's path (commit) or the extraction's (extract_failed)
    const wchar_t* expected;
};

}  // namespace

// Each path holds a doubled separator after the install folder, and each expected text shows it
// once, so every row also checks that the doubled separator is collapsed.
TEST(FailureReason, SaysTheCauseWhatBecameOfTheProductAndAnEarlierRunFinished) {
    // The engine joins the install folder's final separator and a name's first: the box shows one.
    const Case cases[] = {
        {"a full disk while staging, an upgrade", InstallResult::extract_failed, false, Recovery::none,
         ERROR_DISK_FULL, "C:\\Program Files\\pos\\\\data\\menu.db",
         L"无法写入文件：C:\\Program Files\\pos\\data\\menu.db（磁盘已满）\n原有文件未改变"},
        {"the same on a fresh folder", InstallResult::extract_failed, true, Recovery::none, ERROR_DISK_FULL,
         "D:\\pos\\\\a.txt", L"无法写入文件：D:\\pos\\a.txt（磁盘已满）\n没有安装任何文件"},
        {"another installation on the folder", InstallResult::busy, false, Recovery::none, 0, "",
         L"另一个安装程序正在向此文件夹安装，请等它完成后再试\n原有文件未改变"},
        {"a move refused, undone, after an earlier commit was finished", InstallResult::commit_failed, false,
         Recovery::rolled_forward, ERROR_ACCESS_DENIED, "C:\\pos\\\\lib\\a.dll",
         L"无法将文件放到位：C:\\pos\\lib\\a.dll（没有权限）\n原有文件未改变\n上次中断的安装已先完成"},
        {"a move that could not be undone", InstallResult::commit_stuck, false, Recovery::rolled_back,
         ERROR_SHARING_VIOLATION, "C:\\pos\\\\b.dll",
         L"无法将文件放到位：C:\\pos\\b.dll（文件正被其他程序使用）\n部分文件已更新，请重新运行安装程序以完成安装\n"
         L"上次中断的安装已先撤销"},
        {"an earlier commit that could not be finished", InstallResult::recovery_stuck, false, Recovery::stuck,
         ERROR_ACCESS_DENIED, "",
         L"上次中断的安装无法完成或撤销（没有权限）\n部分文件已更新，请重新运行安装程序以完成安装"},
    };
    for (const Case& c : cases) {
        // Value-initialised, so every field a row does not set starts at zero.
        InstallReport* report = new InstallReport{};
        report->result = c.result;
        report->fresh = c.fresh;
        report->recovered = c.recovered;
        report->system_error = c.system_error;
        // snprintf cuts a path too long for the buffer and still ends it with a null.
        snprintf(report->path, sizeof report->path, "%s", c.path);
        // Every row sets a write fault; only the extract_failed rows expect its "无法写入文件" wording.
        report->extract.what = ExtractFault::write;
        report->extract.system_error = c.system_error;
        snprintf(report->extract.path, sizeof report->extract.path, "%s", c.path);
        wchar_t text[2048];
        installation_reason(*report, text, 2048);
        // The row's description is printed with a mismatch to name the failing case.
        EXPECT_EQ(std::wstring(text), std::wstring(c.expected)) << c.what;
        delete report;
    }
}

// A refused pre-flight sets only the check and its path; the box names the link and says nothing
// was changed.
TEST(FailureReason, NamesALinkWhereAFolderGoes) {
    InstallReport* report = new InstallReport{};
    report->result = InstallResult::refused;
    report->preflight.check = PreflightResult::link;
    snprintf(report->preflight.path, sizeof report->preflight.path, "%s", "C:\\pos\\\\data");
    wchar_t text[2048];
    installation_reason(*report, text, 2048);
    EXPECT_EQ(std::wstring(text), std::wstring(L"安装文件夹中有指向别处的链接，安装不会经过它写入：C:\\pos\\data\n原有文件未改变"));
    delete report;
}
