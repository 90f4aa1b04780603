; The launcher's own Windows installer: per user, no administrator.
;   TORVEX-Setup.exe [/S] [/D=<folder>]     install (silently with /S) into <folder>, by default
;                                            %LOCALAPPDATA%\Programs\TORVEX
;   uninstall.exe [/S] [/REMOVEDATA]         remove the program, its Start-menu entry, the torvex://
;                                            scheme, start at sign-in and the Uninstall entry; the
;                                            user's data stays unless /REMOVEDATA is given (or, when
;                                            not silent, the user says so)
; The program folder has the installed layout the updater works with:
;   torvex.exe                 the stable entry point that every registration names
;   current                    a text file naming the current version folder ("versions\<version>")
;   versions\<version>\        torvex.exe, tvx-live.exe, WebView2Loader.dll
; Built by makensis with:
;   -DVERSION=<version> -DENTRY=<torvex-entry.exe> -DLAUNCHER=<torvex.exe> -DHELPER=<tvx-live.exe>
;   -DLOADER=<WebView2Loader.dll> -DOUTFILE=<installer to write>
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION | ENTRY | LAUNCHER | HELPER | LOADER | OUTFILE
  !error "VERSION, ENTRY, LAUNCHER, HELPER, LOADER and OUTFILE must be defined"
!endif
!define PRODUCT "TORVEX"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SCHEME_KEY "Software\Classes\torvex"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define DATA_ID "com.quillon.torvex"

!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "TORVEX"
  SetOutPath "$INSTDIR\versions\${VERSION}"
  File "/oname=torvex.exe" "${LAUNCHER}"
  File "/oname=tvx-live.exe" "${HELPER}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  SetOutPath "$INSTDIR"
  File "/oname=torvex.exe" "${ENTRY}"
  ; `current` names this version, written whole and then moved over the old one, as the
  ; updater switches it. An update pending from an older version is void now.
  FileOpen $0 "$INSTDIR\current.new" w
  FileWrite $0 "versions\${VERSION}"
  FileClose $0
  Delete "$INSTDIR\current"
  Rename "$INSTDIR\current.new" "$INSTDIR\current"
  Delete "$INSTDIR\update-pending.json"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\torvex.exe" "" "$INSTDIR\torvex.exe" 0

  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${PRODUCT}"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\torvex.exe",0'
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\torvex.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quillon"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\torvex.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Var remove_data

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $remove_data "1"
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "ลบข้อมูลของคุณใน TORVEX ด้วยหรือไม่ (การตั้งค่า พรีเซ็ตไลฟ์ และเสียง)$\n$\nRemove your TORVEX data too (settings, LIVE presets and sounds)?" IDNO keep
    StrCpy $remove_data "1"
    keep:
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${SCHEME_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $remove_data == "1"
    RMDir /r "$APPDATA\${DATA_ID}"
    RMDir /r "$LOCALAPPDATA\${DATA_ID}"
    RMDir /r "$LOCALAPPDATA\${PRODUCT}\run"
    RMDir "$LOCALAPPDATA\${PRODUCT}"
  ${EndIf}
  ; Every version the updater left, the entry point, `current` and the marks; the program
  ; folder goes last, so that its absence means the uninstall is done.
  RMDir /r "$INSTDIR\versions"
  Delete "$INSTDIR\torvex.exe"
  Delete "$INSTDIR\current"
  Delete "$INSTDIR\current.new"
  Delete "$INSTDIR\update-pending.json"
  Delete "$INSTDIR\update-refused.json"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
