; SPDX-License-Identifier: MIT
; The Windows installer, made by scripts/windows with makensis, which passes:
;   VERSION, STAGE (the program folder), FILES (install-files.nsh and
;   uninstall-files.nsh: the staged files, one line each), SIZE_KB,
;   LICENSE_FILE, OUTFILE
; Installs for all users into Program Files with a Start-menu entry and an
; uninstaller registered with Windows. Silent with /S, both ways. The section
; "Collect from meters when I log on" (off unless chosen; /COLLECT=1 chooses
; it in a silent install) puts joulix-collect.exe in the user's Startup
; folder: joulix-cli collect, windowless, with %LOCALAPPDATA%\joulix\collect.conf,
; its output appended to %LOCALAPPDATA%\joulix\collect.log.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Joulix"
!define PUBLISHER "The Joulix developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Joulix"
; The collector's entry in the user's Startup folder.
!define COLLECT_LINK "Joulix collector.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "MIT License"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\joulix.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${FILES}/install-files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\joulix.exe" "" "$INSTDIR\joulix.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\joulix.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Off unless chosen. The user's own Startup folder (the installing user's),
; not every user's: each user collects with their own settings and history.
Section /o "Collect from meters when I log on" SecCollect
  SetShellVarContext current
  CreateShortcut "$SMSTARTUP\${COLLECT_LINK}" "$INSTDIR\joulix-collect.exe" "" "$INSTDIR\joulix.exe" 0 \
    SW_SHOWNORMAL "" "Downloads every Joulix meter plugged in (joulix-cli collect)"
  SetShellVarContext all
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The Joulix window, joulix-cli and the meter library."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCollect} "At each log-on, download every meter plugged in without a window, with the settings in %LOCALAPPDATA%\joulix\collect.conf; its log is collect.log beside them."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; /COLLECT=1 chooses the collector, for a silent install (/S /COLLECT=1).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/COLLECT=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "1"
    !insertmacro SelectSection ${SecCollect}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; The uninstalling user's Startup entry; the settings and the log in
  ; %LOCALAPPDATA%\joulix are the user's and stay.
  SetShellVarContext current
  Delete "$SMSTARTUP\${COLLECT_LINK}"
  SetShellVarContext all
  !include "${FILES}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an empty folder goes: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
