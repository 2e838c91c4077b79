; The Windows installer: for the current user only, no administrator rights,
; into the user's programs folder. makensis gets the product definition and the
; file lists from packaging/windows/CMakeLists.txt:
;   PRODUCT_NAME, PRODUCT_VERSION, VERSION_QUAD, PUBLISHER, IDENTIFIER,
;   PROGRAM (the executable's file name), ICON, DOWNLOAD_PAGE, OUTPUT,
;   INSTALL_LIST, UNINSTALL_LIST.
; Silent for administrators: setup.exe /S, uninstall.exe /S.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Where the WebView2 runtime's updater records the installed version, per
; machine and per user (Microsoft's documented way to find the runtime).
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT_NAME}"
Caption "${PRODUCT_NAME} ${PRODUCT_VERSION} Setup"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AutoCloseWindow true
BrandingText "${PRODUCT_NAME} ${PRODUCT_VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${PRODUCT_VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  ; Every Start-menu and data path below is the current user's.
  SetShellVarContext current
  !include "${INSTALL_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; At the end of an install a user watched, the program starts, as from the
; Start menu. The runtime it needs is Microsoft's to install: without it the
; installer says so instead and offers the download page, in the browser,
; only when asked. A silent install does neither (the program itself tells
; the user about the runtime when it starts).
Function .onInstSuccess
  ${If} ${Silent}
    Return
  ${EndIf}
  Call WebView2Installed
  Pop $0
  ${If} $0 == 1
    Exec '"$INSTDIR\${PROGRAM}"'
    Return
  ${EndIf}
  ; Its own caption, so it is told apart from the installer's window.
  System::Call 'user32::MessageBoxW(p $HWNDPARENT, \
      w "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed for this user.$\r$\n$\r$\nOpen the download page from Microsoft?", \
      w "${PRODUCT_NAME} Setup", i 0x44) i .r0'
  ${If} $0 == 6 ; IDYES
    ExecShell "open" "${DOWNLOAD_PAGE}"
  ${EndIf}
FunctionEnd

; Pushes 1 when a WebView2 runtime is recorded for the machine or the user.
Function WebView2Installed
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    Push 0
  ${Else}
    Push 1
  ${EndIf}
FunctionEnd

; Takes away what the installer put there: the program's files, the shortcut
; and the uninstall entry. The user's data folder
; (%LOCALAPPDATA%\${IDENTIFIER}) stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
