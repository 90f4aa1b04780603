/*
 * Gives downloads and backups one shared set of user-visible texts and dialog titles. Those that
 * end in a space are beginnings: the caller appends the cause. They are plain pointers, so joining
 * two of them needs a std::string on one side.
 */
#pragma once
// The texts the local-file commands reject with (shown to the user as they are).

namespace tvx::files::msg {

inline constexpr const char* kBadRequest = "bad request";
inline constexpr const char* kNoDownloads = "หาโฟลเดอร์ Downloads ไม่เจอ";
inline constexpr const char* kCannotCreateFolder = "สร้างโฟลเดอร์ไม่ได้: ";
inline constexpr const char* kBadPictureLink = "ลิงก์รูปไม่ถูกต้อง";
inline constexpr const char* kDownloadNoAnswer = "ดาวน์โหลดไม่สำเร็จ — ตรวจสอบอินเทอร์เน็ต";
// The caller adds the status and the closing bracket, so a 404 ends in "(HTTP 404)".
inline constexpr const char* kDownloadHttp = "ดาวน์โหลดไม่สำเร็จ (HTTP ";
inline constexpr const char* kDownloadBroke = "การดาวน์โหลดขาดหาย — ลองใหม่อีกครั้ง";
inline constexpr const char* kPictureTooLarge = "ไฟล์รูปใหญ่เกินไป";
inline constexpr const char* kCannotSave = "บันทึกไฟล์ไม่ได้: ";
inline constexpr const char* kDataTooLarge = "ข้อมูลใหญ่เกินไป";
inline constexpr const char* kFileTooLarge = "ไฟล์ใหญ่เกินไป";
inline constexpr const char* kCannotRead = "อ่านไฟล์ไม่ได้: ";
inline constexpr const char* kNotUtf8 = "ไม่ใช่ข้อความ UTF-8";
inline constexpr const char* kChannelClosed = "channel closed";
inline constexpr const char* kSaveTitle = "บันทึกไฟล์สำรองข้อมูล";
inline constexpr const char* kOpenTitle = "เลือกไฟล์สำรองข้อมูล";

}  // namespace tvx::files::msg
