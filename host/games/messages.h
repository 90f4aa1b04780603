#pragma once
// The texts the game commands reject with, as the pages show them.
namespace tvx::games::msg {
// Games folder
inline constexpr const char* kBadFolder = "โฟลเดอร์เกมไม่ถูกต้อง — เลือกโฟลเดอร์ใหม่ในหน้าตั้งค่า";
inline constexpr const char* kPickFolderTitle = "เลือกโฟลเดอร์เกม";
// Release manifest
inline constexpr const char* kUpdaterNotHttps = "updater URL ต้องเป็น https";
inline constexpr const char* kCannotReachServer = "เชื่อมต่อเซิร์ฟเวอร์ไม่ได้";
inline constexpr const char* kBadManifest = "ข้อมูลอัปเดตของเกมไม่ถูกต้อง";
inline constexpr const char* kNoInstaller = "ไม่พบไฟล์ติดตั้งสำหรับ Windows";
inline constexpr const char* kInstallerNotHttps = "ลิงก์ไฟล์ติดตั้งต้องเป็น https";
inline constexpr const char* kNoSignature = "ไม่พบลายเซ็นของไฟล์ติดตั้ง";
// Installer signature
inline constexpr const char* kBadPublicKey = "public key ของเกมไม่ถูกต้อง";
inline constexpr const char* kBadSignature = "ลายเซ็นของไฟล์ติดตั้งไม่ถูกต้อง";
inline constexpr const char* kSignatureMismatch =
    "ไฟล์ติดตั้งไม่ผ่านการตรวจลายเซ็น — ไฟล์เสียหายหรือไม่ใช่ของแท้ ยกเลิกการติดตั้ง";
// Install
inline constexpr const char* kBadGameName = "ชื่อเกมไม่ถูกต้อง";
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kAlreadyInstalling = "กำลังติดตั้งเกมนี้อยู่แล้ว";
inline constexpr const char* kCloseBeforeUpdate = "ปิดเกมก่อนแล้วค่อยอัปเดต";
inline constexpr const char* kDownloadFailed = "ดาวน์โหลดไม่สำเร็จ — ตรวจสอบอินเทอร์เน็ต";
inline constexpr const char* kDownloadHttpPrefix = "ดาวน์โหลดไม่สำเร็จ (HTTP ";
inline constexpr const char* kDownloadCutOff = "การดาวน์โหลดขาดหาย — ลองใหม่อีกครั้ง";
inline constexpr const char* kCannotSaveInstaller = "บันทึกไฟล์ติดตั้งไม่ได้: ";
// Followed by the size needed, " ที่ ", the folder, " (ว่างอยู่ ", the free size and ")".
inline constexpr const char* kNotEnoughSpacePrefix = "พื้นที่ว่างไม่พอสำหรับติดตั้ง — ต้องการ ";
inline constexpr const char* kCannotStartInstaller = "เปิดตัวติดตั้งไม่ได้: ";
inline constexpr const char* kInstallExitPrefix = "ติดตั้งไม่สำเร็จ (รหัส ";
inline constexpr const char* kInstalledButNotFound =
    "ติดตั้งเสร็จแต่หาเกมในเครื่องไม่เจอ — แจ้งแอดมิน (productName)";
// Windows programs on a system that runs them through Wine
inline constexpr const char* kNeedsWine =
    "เกมนี้เป็นโปรแกรม Windows ต้องมี Wine จึงจะติดตั้งและเล่นได้ — ติดตั้ง Wine ก่อน (เช่น sudo apt install wine) แล้วลองใหม่";
inline constexpr const char* kWinePrefixFailed = "เตรียม Wine สำหรับเกมไม่สำเร็จ: ";
// Launch
inline constexpr const char* kNotInstalled = "ยังไม่ได้ติดตั้งเกมนี้";
inline constexpr const char* kAlreadyOpen = "เกมนี้เปิดอยู่แล้ว";
inline constexpr const char* kBadToken = "บัตรผ่านไม่ถูกต้อง";
inline constexpr const char* kGameFileMissing =
    "ไม่พบไฟล์เกม — อาจถูกโปรแกรมสแกนไวรัสลบ ให้ติดตั้งเกมใหม่";
inline constexpr const char* kGameAccessDenied =
    "Windows / โปรแกรมสแกนไวรัสไม่อนุญาตให้เปิดเกม (Access denied) — เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้น";
inline constexpr const char* kGameBlocked =
    "โปรแกรมสแกนไวรัสบล็อกไฟล์เกม — เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้น (Exclusion) แล้วติดตั้งเกมใหม่";
inline constexpr const char* kCannotStartGame = "เปิดเกมไม่ได้: ";
// Close
inline constexpr const char* kCannotClosePrefix = "ปิด ";
inline constexpr const char* kCannotCloseSuffix = " ไม่ได้ — ปิดเกมนั้นเองก่อนแล้วลองใหม่";
// Uninstall
inline constexpr const char* kCloseBeforeUninstall = "ปิดเกมก่อนแล้วค่อยถอนการติดตั้ง";
inline constexpr const char* kNoUninstaller = "ไม่พบตัวถอนการติดตั้ง";
inline constexpr const char* kCannotStartUninstaller = "เปิดตัวถอนการติดตั้งไม่ได้: ";
inline constexpr const char* kUninstallFailed = "ถอนการติดตั้งไม่สำเร็จ";
}  // namespace tvx::games::msg
