; The per-user Windows installer: brindlecap-VERSION-windows-x64-setup.exe, made by
; scripts/windows-installer.sh from the folder that goes into the zip. It installs into
; %LOCALAPPDATA%\Programs\Brindlecap without administrator rights, adds a Start menu shortcut
; and the entry of Settings > Apps, and installs over an earlier copy in place. The marker file
; beside the executable makes the program keep its files where Windows keeps a user's
; (%APPDATA%\Brindlecap, %LOCALAPPDATA%\Brindlecap), which neither the update nor, unless asked
; to, the uninstaller touches.
;   makensis -DVERSION=1.1 -DVERSION4=1.1.0.0 -DICON=ICO -DHEADER_BMP=BMP -DWIZARD_BMP=BMP \
;            -DFILES=FILES.nsh -DOUTFILE=SETUP.exe brindlecap.nsi
; Switches: /S silent; the uninstaller's /REMOVESETTINGS (with /S) removes the settings too.

Unicode true
; A 64-bit installer for a 64-bit program: the registry and the folders are the program's own
; views of them, with no 32-bit redirection in between.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | VERSION4 | ICON | HEADER_BMP | WIZARD_BMP | FILES | OUTFILE
  !error "VERSION, VERSION4, ICON, HEADER_BMP, WIZARD_BMP, FILES and OUTFILE are defined by \
    scripts/windows-installer.sh"
!endif

!define PRODUCT "Brindlecap"
!define PUBLISHER "The Brindlecap developers"
!define EXE "brindlecap.exe"
!define MARKER "brindlecap.installed"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brindlecap"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where an installed copy keeps its files (settings/program_paths.cpp).
!define SETTINGS_DIR "$APPDATA\Brindlecap"
!define LOCAL_DIR "$LOCALAPPDATA\Brindlecap"
; How long a running copy is given to finish what it writes and close.
!define CLOSE_WAIT_MS 30000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brindlecap"
; An update goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The bell in the pages themselves: the window's own icon shows only where a title bar does.
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BMP}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BMP}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var wasRunning

; Asks a running installed copy to close (brindlecap.exe --quit, over its local channel) and
; waits for its process to end, so that no file of it is replaced or removed while it writes.
; Its process is found by the pid in its lock file. A copy that does not close in time is left
; alone, and the user asked to close it; silent, the setup gives up with exit code 2.
!macro CLOSE_RUNNING prefix
Function ${prefix}CloseRunning
  StrCpy $wasRunning 0
  retry:
  StrCpy $1 0
  ; The running copy holds its lock open for writing, and lets others read it only when they
  ; let it write (FILE_SHARE_READ | WRITE | DELETE), which FileOpen does not. The first line
  ; is its pid.
  System::Call 'kernel32::CreateFileW(w "${SETTINGS_DIR}\brindlecap.lock", i 0x80000000, \
    i 7, p 0, i 3, i 0, p 0) p.r0'
  ${If} $0 P<> -1
    StrCpy $2 ""
    System::Call 'kernel32::ReadFile(p r0, m .r2, i 20, *i 0, p 0)'
    System::Call 'kernel32::CloseHandle(p r0)'
    IntOp $2 $2 + 0
    ${If} $2 > 0
      ; SYNCHRONIZE: enough to wait on it, nothing more.
      System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p.r1'
    ${EndIf}
  ${EndIf}
  ${If} $1 P= 0
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    DetailPrint "Closing the running ${PRODUCT}..."
    ExecWait '"$INSTDIR\${EXE}" --quit' $3
  ${EndIf}
  System::Call 'kernel32::WaitForSingleObject(p r1, i ${CLOSE_WAIT_MS}) i.r4'
  System::Call 'kernel32::CloseHandle(p r1)'
  ${If} $4 = 0
    StrCpy $wasRunning 1
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} is running and did not close. Close it from its tray menu, then choose Retry." \
    /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call CloseRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  !include "${FILES}"
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Installed by the ${PRODUCT} setup: this copy keeps its settings in \
    %APPDATA%\Brindlecap$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; A copy that was running before the update runs again after it.
  ${If} $wasRunning = 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

; Removes the Run value only when it starts this copy: a portable copy elsewhere may have set
; it for itself.
!macro REMOVE_RUN_VALUE root
  ClearErrors
  ReadRegStr $0 ${root} "${RUN_KEY}" "Brindlecap"
  ${IfNot} ${Errors}
    ${If} $0 == '"$INSTDIR\${EXE}"'
    ${OrIf} $0 == "$INSTDIR\${EXE}"
      DeleteRegValue ${root} "${RUN_KEY}" "Brindlecap"
    ${EndIf}
  ${EndIf}
!macroend

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  Call un.CloseRunning
  !include "${FILES}.uninstall"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: a folder the user chose may hold files of their own.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro REMOVE_RUN_VALUE HKCU
  ; Written there only where an administrator let the program; refused quietly elsewhere.
  !insertmacro REMOVE_RUN_VALUE HKLM
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my settings and log" UnSecSettings
  RMDir /r "${SETTINGS_DIR}"
  RMDir /r "${LOCAL_DIR}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
