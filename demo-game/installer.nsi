; The demo game's Windows installer, as a publisher's installer behaves towards the launcher:
;   Setup.exe /S /KX /D=<folder>      silent install into <folder> (/D= last, spaces allowed)
;   uninstall.exe /S                   silent removal (the copy in the temporary folder does it)
; It writes its Uninstall entry under HKEY_CURRENT_USER with the values the launcher reads
; (DisplayVersion, InstallLocation, DisplayIcon, UninstallString) and puts shortcuts on the
; desktop and in the Start menu's programs, which the launcher removes.
; Built by makensis with:
;   -DPRODUCT=<product name> -DEXE=<executable name without .exe> -DVERSION=<version>
;   -DGAME=<the game's .exe> -DOUTFILE=<installer to write>
;   optional -DREGISTER_AS=<other name> (registers under that name) and -DFAIL_WITH=<code>
;   (exits with that code without installing), for the launcher's tests.
; 64-bit stubs: Wine64 alone runs them, as 64-bit Windows does.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef PRODUCT | EXE | VERSION | GAME | OUTFILE
  !error "PRODUCT, EXE, VERSION, GAME and OUTFILE must be defined"
!endif
!ifndef REGISTER_AS
  !define REGISTER_AS "${PRODUCT}"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${REGISTER_AS}"

!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\TORVEX Demo Games\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage instfiles

Var launcher  ; "1" when started by the launcher (/KX)

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/KX" $1
  ${IfNot} ${Errors}
    StrCpy $launcher "1"
  ${EndIf}
!ifdef FAIL_WITH
  SetErrorLevel ${FAIL_WITH}
  Quit
!endif
  Call QuotedInstallDir
FunctionEnd

; NSIS takes /D= by itself only unquoted; a launcher that starts us with an argument vector
; quotes "/D=<folder>" when the folder holds a space. Take the folder from the quotes then.
Function QuotedInstallDir
  StrLen $R9 $CMDLINE
  StrCpy $R0 0
  find:
    IntCmp $R0 $R9 done 0 done
    StrCpy $R1 $CMDLINE 4 $R0
    StrCmp $R1 '"/D=' found
    IntOp $R0 $R0 + 1
    Goto find
  found:
    IntOp $R0 $R0 + 4
    StrCpy $R2 ""
  collect:
    StrCpy $R1 $CMDLINE 1 $R0
    StrCmp $R1 "" take
    StrCmp $R1 '"' take
    StrCpy $R2 "$R2$R1"
    IntOp $R0 $R0 + 1
    Goto collect
  take:
    StrCmp $R2 "" done
    StrCpy $INSTDIR $R2
  done:
FunctionEnd

Section "Game"
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}.exe" "${GAME}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "TORVEX demo publisher"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; Who installed it: the launcher passes /KX.
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "InstalledByLauncher" $launcher
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}.exe" "" "$INSTDIR\${EXE}.exe" 0
  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}.exe" "" "$INSTDIR\${EXE}.exe" 0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}.exe"
  Delete "$INSTDIR\launch-info.json"
  Delete "$INSTDIR\bridge-events.json"
  Delete "$INSTDIR\keys.json"
  Delete "$INSTDIR\ignore-close"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
